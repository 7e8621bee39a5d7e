// The seam between the input module's portable logic (pad_state.cpp,
// joypad.cpp) and the machine's devices: keyboard, mouse, joypads, the
// window system's key state and the millisecond clock.
//
// Each fallible set-up step of the input service is one call here, so the
// portable logic owns the order, the logging and the failure results while a
// backend only does the work. Two backends exist: the SDL one
// (sdl_devices.cpp, the default) and a scripted one for tests
// (tests/support/scripted_devices.cpp)
// whose every step can be made to fail. Nothing here names a window system:
// what happens in the event stream reaches the module as InputNotices.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kit {

// A joypad's state in the standard joystick layout: six axes, two sliders,
// four hats and 32 button bytes (bit 0x80 pressed), 80 bytes in all.
struct JoypadState {
  std::int32_t x;
  std::int32_t y;
  std::int32_t z;
  std::int32_t rx;
  std::int32_t ry;
  std::int32_t rz;
  std::int32_t sliders[2];
  std::uint32_t hats[4];  // hundredths of a degree; 0xFFFFFFFF when centred
  std::uint8_t buttons[32];
};
static_assert(sizeof(JoypadState) == 80, "the joypad state is the 80-byte standard layout");

constexpr std::uint32_t kHatCentred = 0xFFFFFFFFu;

// What the window system's event stream tells the input module. The pump
// translates its own events into these (SDL's: sdl_devices.h); tests may
// feed them directly.
enum class InputNoticeKind {
  kKeyChanged,      // a key went down or up
  kFocusLost,       // the window lost the keyboard focus
  kJoypadChanged,   // a joypad's stick, hat or button moved; device: its system id
  kJoypadAttached,  // a joystick-class device arrived (device unused: every new one is looked for)
  kJoypadRemoved,   // device: the system id of the device that left
};
struct InputNotice {
  InputNoticeKind kind;
  std::int32_t device = -1;
};

// The axes whose range and dead zone the module sets.
enum class JoypadAxis { kX, kY, kZ, kRz };

// Maps a raw stick reading (-32768..32767) to -range..range with a central
// dead zone of `dead_zone` ten-thousandths of the half range. Within the dead
// zone the result is exactly 0; outside it the result rises from the smallest
// non-zero step at the edge to +-range at full deflection, so every position
// past the edge reads non-zero.
std::int32_t ScaleStickAxis(int raw, int range, int dead_zone);

class InputDevices {
 public:
  virtual ~InputDevices() = default;

  // The input service itself.
  virtual bool CreateService() = 0;
  virtual bool InitializeService() = 0;
  virtual void ReleaseService() = 0;

  // The system mouse: set up, never read.
  virtual bool CreateMouse() = 0;
  virtual bool SetMouseFormat() = 0;
  virtual bool SetMouseCooperativeLevel() = 0;
  virtual void UnacquireMouse() = 0;
  virtual void ReleaseMouse() = 0;

  // The system keyboard: 256 bytes by key code, bit 0x80 held.
  virtual bool CreateKeyboard() = 0;
  virtual bool SetKeyboardFormat() = 0;
  virtual bool SetKeyboardCooperativeLevel() = 0;
  virtual bool SetKeyboardBufferSize(int entries) = 0;
  // Starts the change notification; until then nothing is signalled.
  virtual bool RegisterKeyboardNotification() = 0;
  virtual bool AcquireKeyboard() = 0;
  virtual void UnacquireKeyboard() = 0;
  // Also ends the change notification.
  virtual void ReleaseKeyboard() = 0;
  // Fills all 256 bytes; fails, leaving `keys` untouched, when the device
  // cannot be read (for instance while it is not acquired).
  virtual bool ReadKeyboard(std::uint8_t (&keys)[256]) = 0;
  virtual bool KeyboardChangeSignalled() = 0;
  virtual void ResetKeyboardChange() = 0;

  // The window system's key state by virtual key (see key_codes.h): bit 0x80
  // held, and possibly a toggle bit that readers ignore.
  virtual std::uint8_t WindowKeyState(std::int32_t virtual_key) = 0;
  // Whether the window system keeps a per-thread key state worth overlaying
  // on the device's values. SDL keeps none.
  virtual bool HasThreadKeyState() = 0;

  // Joypads. A device index (0..JoypadDeviceCount()-1) names an attached
  // device now; its system id names that attachment of it for as long as it
  // stays attached (a device plugged in again gets a new one). A handle
  // (>= 0) names one opened device until it is released.
  virtual int JoypadDeviceCount() = 0;  // attached joystick-class devices
  virtual std::int32_t JoypadDeviceSystemId(int device_index) = 0;  // -1 for no such device
  // What stays the same when the same device is plugged in again (for SDL
  // its GUID and name); empty when the device cannot tell.
  virtual std::string JoypadDeviceIdentity(int device_index) = 0;
  virtual int OpenJoypad(int device_index) = 0;  // handle, or -1
  virtual std::int32_t JoypadSystemId(int handle) = 0;
  // false once the device has gone for good (unplugged), as opposed to a
  // read that failed because it is not acquired.
  virtual bool JoypadAttached(int handle) = 0;
  virtual const char* JoypadInstanceName(int handle) = 0;
  virtual const char* JoypadProductName(int handle) = 0;
  virtual bool SetJoypadFormat(int handle) = 0;
  virtual bool SetJoypadCooperativeLevel(int handle) = 0;
  virtual bool SetJoypadRange(int handle, JoypadAxis axis, int low, int high) = 0;
  virtual bool SetJoypadDeadZone(int handle, JoypadAxis axis, int dead_zone) = 0;
  virtual bool CreateJoypadEffects(int handle) = 0;
  virtual void ReleaseJoypadEffects(int handle) = 0;
  virtual bool RegisterJoypadNotification(int handle) = 0;
  virtual void ClearJoypadNotification(int handle) = 0;
  virtual bool AcquireJoypad(int handle) = 0;
  virtual void UnacquireJoypad(int handle) = 0;
  virtual void PollJoypad(int handle) = 0;
  // Fails, leaving `state` untouched, when the device cannot be read.
  virtual bool ReadJoypad(int handle, JoypadState* state) = 0;
  virtual bool JoypadChangeSignalled(int handle) = 0;
  virtual void ResetJoypadChange(int handle) = 0;
  virtual void ReleaseJoypad(int handle) = 0;

  // Milliseconds, wrapping at 2^32.
  virtual std::uint32_t Clock() const = 0;

  // Every notice the input module takes, first, so the backend can raise its
  // change flags (and let go of the joypads when the focus goes).
  virtual void Notice(const InputNotice& notice) = 0;
};

std::unique_ptr<InputDevices> MakeSdlDevices();

}  // namespace kit
