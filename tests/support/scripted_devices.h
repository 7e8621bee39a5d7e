// A scripted input backend for tests: keys, joypads and the clock are set by
// the test, every set-up and read step is counted and can be made to fail.
//
//   kit::ScriptedDevices* devices = kit::UseScriptedDevices();  // before InitPlatform / InitInput
//   devices->SetKey(kKeyLeft, true);
//   devices->AdvanceClock(1);
//
// SetKey changes the keyboard device's byte and the window system's state of
// the matching virtual keys together, and raises the keyboard's change
// notification once it is registered, as a real key press does.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "input/devices.h"
#include "input/key_codes.h"

namespace kit {

// The service, mouse and keyboard steps that can fail.
enum class DeviceStep {
  kCreateService,
  kInitializeService,
  kCreateMouse,
  kMouseFormat,
  kMouseCooperativeLevel,
  kCreateKeyboard,
  kKeyboardFormat,
  kKeyboardCooperativeLevel,
  kKeyboardBufferSize,
  kKeyboardNotification,
  kAcquireKeyboard,
  kReadKeyboard,
  kCount
};

// The steps of one joypad that can fail.
enum class JoypadStep {
  kOpen,
  kFormat,
  kCooperativeLevel,
  kRangeX,
  kRangeY,
  kRangeZ,
  kRangeRz,
  kDeadZoneX,
  kDeadZoneY,
  kDeadZoneZ,
  kDeadZoneRz,
  kEffects,
  kNotification,
  kAcquire,
  kRead,
  kCount
};

class ScriptedDevices final : public InputDevices {
 public:
  static constexpr int kAlways = -1;

  ScriptedDevices();

  // --- script -----------------------------------------------------------------
  // The next `times` calls of `step` fail (kAlways: every call from now on).
  void Fail(DeviceStep step, int times = kAlways);
  void Succeed(DeviceStep step);  // ends a failure set with Fail
  int calls(DeviceStep step) const;

  void SetKey(int key_code, bool held);
  // The keyboard device's byte alone (any bit pattern), without notification.
  void SetDeviceKeyByte(int key_code, std::uint8_t byte);
  // The window system's byte of one virtual key alone.
  void SetWindowKey(std::int32_t virtual_key, std::uint8_t byte);
  // Whether the window system keeps a per-thread key state (default false,
  // as on SDL); true makes the refresh overlay run 1 on the window's thread.
  void SetThreadKeyState(bool kept) { thread_key_state_ = kept; }
  // Raises the keyboard's change notification (if registered) with no key change.
  void SignalKeyboardChange();

  void AdvanceClock(std::uint32_t ms) { clock_ += ms; }
  void SetClock(std::uint32_t ms) { clock_ = ms; }
  std::uint32_t Clock() const override { return clock_; }

  int keyboard_reads() const { return calls(DeviceStep::kReadKeyboard); }
  bool keyboard_acquired() const { return keyboard_acquired_; }
  bool keyboard_notification() const { return keyboard_notify_; }
  bool keyboard_change_signalled() const { return keyboard_changed_; }
  bool service_held() const { return service_; }
  bool mouse_held() const { return mouse_; }
  bool keyboard_held() const { return keyboard_; }

  // Joypads, in the order the enumeration reports them. Setting a value
  // raises that joypad's change notification once it is registered. A
  // joypad's device index is also its system id, and never moves; its
  // identity is its name unless given.
  int AddJoypad(const std::string& name = "Scripted joypad", const std::string& identity = "");  // its device index
  void SetJoypadState(int pad, const JoypadState& state);
  void SetJoypadAxes(int pad, std::int32_t x, std::int32_t y);
  void SetJoypadButton(int pad, int button, bool held);  // button 1..32
  const JoypadState& joypad_state(int pad) const;
  void FailJoypad(int pad, JoypadStep step, int times = kAlways);
  void SucceedJoypad(int pad, JoypadStep step);
  int joypad_calls(int pad, JoypadStep step) const;
  bool joypad_open(int pad) const;
  bool joypad_acquired(int pad) const;
  bool joypad_notification(int pad) const;
  // Unplugs the joypad: every later acquire and read fails.
  void DetachJoypad(int pad);
  // As a user plugging one in while input runs: AddJoypad, then the arrival
  // notice the pump would pass on.
  int PlugJoypad(const std::string& name, const std::string& identity = "");
  // DetachJoypad, then the removal notice.
  void UnplugJoypad(int pad);
  // The notices the input module showed this backend.
  const std::vector<InputNotice>& notices() const { return notices_; }

  // --- InputDevices --------------------------------------------------------------
  bool CreateService() override;
  bool InitializeService() override;
  void ReleaseService() override;
  bool CreateMouse() override;
  bool SetMouseFormat() override;
  bool SetMouseCooperativeLevel() override;
  void UnacquireMouse() override {}
  void ReleaseMouse() override;
  bool CreateKeyboard() override;
  bool SetKeyboardFormat() override;
  bool SetKeyboardCooperativeLevel() override;
  bool SetKeyboardBufferSize(int entries) override;
  bool RegisterKeyboardNotification() override;
  bool AcquireKeyboard() override;
  void UnacquireKeyboard() override { keyboard_acquired_ = false; }
  void ReleaseKeyboard() override;
  bool ReadKeyboard(std::uint8_t (&keys)[256]) override;
  bool KeyboardChangeSignalled() override { return keyboard_changed_; }
  void ResetKeyboardChange() override { keyboard_changed_ = false; }
  std::uint8_t WindowKeyState(std::int32_t virtual_key) override;
  bool HasThreadKeyState() override { return thread_key_state_; }
  int JoypadDeviceCount() override { return static_cast<int>(pads_.size()); }
  std::int32_t JoypadDeviceSystemId(int device_index) override;
  std::string JoypadDeviceIdentity(int device_index) override;
  int OpenJoypad(int device_index) override;
  std::int32_t JoypadSystemId(int handle) override { return handle; }
  bool JoypadAttached(int handle) override;
  const char* JoypadInstanceName(int handle) override;
  const char* JoypadProductName(int handle) override;
  bool SetJoypadFormat(int handle) override;
  bool SetJoypadCooperativeLevel(int handle) override;
  bool SetJoypadRange(int handle, JoypadAxis axis, int low, int high) override;
  bool SetJoypadDeadZone(int handle, JoypadAxis axis, int dead_zone) override;
  bool CreateJoypadEffects(int handle) override;
  void ReleaseJoypadEffects(int handle) override {}
  bool RegisterJoypadNotification(int handle) override;
  void ClearJoypadNotification(int handle) override;
  bool AcquireJoypad(int handle) override;
  void UnacquireJoypad(int handle) override;
  void PollJoypad(int handle) override {}
  bool ReadJoypad(int handle, JoypadState* state) override;
  bool JoypadChangeSignalled(int handle) override;
  void ResetJoypadChange(int handle) override;
  void ReleaseJoypad(int handle) override;
  void Notice(const InputNotice& notice) override;

 private:
  struct Failure {
    int remaining = 0;  // kAlways, or how many more calls fail
    int calls = 0;
  };
  struct Pad {
    std::string name;
    std::string identity;
    JoypadState state{};
    bool attached = true;
    bool open = false;
    bool acquired = false;
    bool notify = false;
    bool changed = false;
    std::array<Failure, static_cast<int>(JoypadStep::kCount)> steps{};
  };

  // Counts the call and tells whether it succeeds.
  static bool Step(Failure& failure);
  bool Step(DeviceStep step) { return Step(steps_[static_cast<int>(step)]); }
  bool Step(int pad, JoypadStep step);
  Pad* Find(int pad);
  void RecomputeWindowKeys(int key_code);
  void JoypadChanged(Pad& pad);

  std::uint32_t clock_ = 1;
  std::array<Failure, static_cast<int>(DeviceStep::kCount)> steps_{};
  bool service_ = false;
  bool mouse_ = false;
  bool keyboard_ = false;
  bool keyboard_acquired_ = false;
  bool keyboard_notify_ = false;
  bool keyboard_changed_ = false;
  bool thread_key_state_ = false;
  std::uint8_t device_keys_[256] = {};
  // By the index of a virtual key's first pair in VirtualKeyMap.
  std::uint8_t window_keys_[kVirtualKeyRun1Pairs + kVirtualKeyRun2Pairs + 2] = {};
  std::vector<Pad> pads_;
  std::vector<InputNotice> notices_;
};

// Installs a fresh scripted backend used from the next InitInput on and
// returns it; it stays owned by the input module and valid until the next
// Use* call. UseSdlDevices() goes back to the real devices.
ScriptedDevices* UseScriptedDevices();
void UseSdlDevices();

}  // namespace kit
