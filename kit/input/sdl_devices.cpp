// SDL backend. The keyboard is shared and readable in the background, so
// acquiring it always succeeds; a read while it is not acquired fails, as a
// device read does. Joypads are held only while the window has the focus:
// losing it drops every joypad's acquisition, and the next read (or
// the module's Reacquire on focus) takes it back. No rumble is ever started; the
// vibration "effects" are only SDL's report that the device can rumble.
// The pump turns SDL's events into notices for the input module (InputNoticeFor).
#include "input/sdl_devices.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "input/key_codes.h"
#include "input/pad_state.h"
#include "input/sdl_key_codes.h"

namespace kit {
namespace {

constexpr int kMaxOpenJoypads = 16;  // eight stored plus one being set up, with room to spare
constexpr int kNoAxis = -1;

// The range and dead zone asked for one axis. Until a range has been accepted `set` stays false
// and Scaled passes SDL's raw value through; a dead zone stored alone changes nothing.
struct AxisSetting {
  bool set = false;
  int range = 0;
  int dead_zone = 0;
};

// One entry of the handle table: the handle given out by OpenJoypad is the entry's index, and a
// null `joystick` marks it free. Opening and releasing both replace the whole entry, so no flag or
// axis setting of an earlier device reaches the next one.
struct OpenJoypadSlot {
  SDL_Joystick* joystick = nullptr;
  SDL_JoystickID id = -1;
  bool acquired = false;
  bool notify = false;
  bool changed = false;
  // The enumerator's value is the index, so each JoypadAxis value has to stay below 4.
  AxisSetting axes[4];  // by JoypadAxis
  // The text written by OpenJoypad, such as "vendor 0x1234 product 0x5678", takes 28 characters
  // and the terminator.
  char product[48] = {};
};

// SDL's axis order: X, Y, Z, then Rx, Ry, Rz; more axes are sliders.
int SdlAxisIndex(JoypadAxis axis) {
  switch (axis) {
    case JoypadAxis::kX: return 0;
    case JoypadAxis::kY: return 1;
    case JoypadAxis::kZ: return 2;
    case JoypadAxis::kRz: return 5;
  }
  return kNoAxis;
}

// Turns a hat position into hundredths of a degree clockwise from up: right is 90 degrees, so
// 9000. Up is 0, which is why the centre needs a value of its own; any combination not listed
// counts as centred too.
std::uint32_t HatAngle(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kHatCentred;
  }
}

class SdlDevices final : public InputDevices {
 public:
  // Quitting SDL's joystick subsystem closes the joysticks still open, so their pointers may be
  // closed here only while it is running.
  ~SdlDevices() override {
    for (OpenJoypadSlot& slot : pads_) {
      if (slot.joystick != nullptr && SDL_WasInit(SDL_INIT_JOYSTICK) != 0) SDL_JoystickClose(slot.joystick);
      slot = OpenJoypadSlot{};
    }
  }

  // SDL counts initialisations per subsystem. `service_` records that this object owes one
  // matching quit, which ReleaseService pays once however often it is called.
  bool CreateService() override {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
    service_ = true;
    return true;
  }
  // Joystick events are what raise the joypads' change flags.
  bool InitializeService() override { return SDL_JoystickEventState(SDL_ENABLE) == SDL_ENABLE; }
  void ReleaseService() override {
    if (service_) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    service_ = false;
  }

  // SDL's mouse needs no set-up; the kit never reads it.
  bool CreateMouse() override { return true; }
  bool SetMouseFormat() override { return true; }
  bool SetMouseCooperativeLevel() override { return true; }
  void UnacquireMouse() override {}
  void ReleaseMouse() override {}

  bool CreateKeyboard() override { return true; }
  bool SetKeyboardFormat() override { return true; }
  bool SetKeyboardCooperativeLevel() override { return true; }
  bool SetKeyboardBufferSize(int) override { return true; }
  // The flag is cleared as well, so a key event from before the registration is not reported as a
  // change. Until this call Notice drops key changes.
  bool RegisterKeyboardNotification() override {
    keyboard_notify_ = true;
    keyboard_changed_ = false;
    return true;
  }
  bool AcquireKeyboard() override {
    keyboard_acquired_ = true;
    return true;
  }
  void UnacquireKeyboard() override { keyboard_acquired_ = false; }
  void ReleaseKeyboard() override {
    keyboard_acquired_ = false;
    keyboard_notify_ = false;
    keyboard_changed_ = false;
  }
  // Fills `keys` from SDL's own array, which is indexed by scancode and brought up to date by
  // event pumping. On failure `keys` is left untouched; on success every key code without a
  // pressed scancode reads 0.
  bool ReadKeyboard(std::uint8_t (&keys)[256]) override {
    if (!keyboard_acquired_) return false;
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    if (state == nullptr) return false;
    std::memset(keys, 0, sizeof keys);
    for (const ScancodeKey& entry : ScancodeKeys()) {
      // Only ever sets a byte, never clears one, so if two scancodes share a key code, holding
      // either is enough.
      if (entry.scancode < count && state[entry.scancode] != 0) keys[entry.key_code] = 0x80;
    }
    return true;
  }
  bool KeyboardChangeSignalled() override { return keyboard_changed_; }
  void ResetKeyboardChange() override { keyboard_changed_ = false; }

  // Works without the keyboard being acquired, unlike ReadKeyboard. The virtual key goes to an SDL
  // keycode and from there to a scancode under the current layout; a key lost at either step reads
  // as not held.
  std::uint8_t WindowKeyState(std::int32_t virtual_key) override {
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    const SDL_Keycode key = SdlKeyForVirtualKey(virtual_key);
    const SDL_Scancode scancode = key != SDLK_UNKNOWN ? SDL_GetScancodeFromKey(key) : SDL_SCANCODE_UNKNOWN;
    std::uint8_t byte = 0;
    if (state != nullptr && scancode > SDL_SCANCODE_UNKNOWN && scancode < count && state[scancode] != 0) byte = 0x80;
    // The toggle bit of the lock keys, which every reader ignores.
    const SDL_Keymod mods = SDL_GetModState();
    // The lock state is independent of the key being down: Caps Lock on but released gives 0x01,
    // on and held gives 0x81.
    if ((virtual_key == kVkCapital && (mods & KMOD_CAPS) != 0) ||
        (virtual_key == kVkScroll && (mods & KMOD_SCROLL) != 0)) {
      byte |= 0x01;
    }
    return byte;
  }
  bool HasThreadKeyState() override { return false; }

  // SDL_NumJoysticks returns a negative number on error, which is reported as no devices.
  int JoypadDeviceCount() override { return service_ ? std::max(SDL_NumJoysticks(), 0) : 0; }
  // A device index can shift when joypads come or go; the instance id returned here stays with the
  // device while it is connected.
  std::int32_t JoypadDeviceSystemId(int device_index) override {
    return service_ ? SDL_JoystickGetDeviceInstanceID(device_index) : -1;
  }
  // Joins the GUID and the name. Two joypads of the same model can give the same text, so it does
  // not tell them apart.
  std::string JoypadDeviceIdentity(int device_index) override {
    if (!service_ || device_index < 0 || device_index >= SDL_NumJoysticks()) return {};
    // 32 hexadecimal digits and the terminator.
    char guid[33] = {};
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device_index), guid, sizeof guid);
    const char* name = SDL_JoystickNameForIndex(device_index);
    return std::string(guid) + " " + (name != nullptr ? name : "");
  }
  // Takes the lowest free slot and returns its index, or -1 when all slots are in use or SDL
  // cannot open the device. The device is opened only after a slot is found, so a full table
  // leaves nothing to close.
  int OpenJoypad(int device_index) override {
    for (int handle = 0; handle < kMaxOpenJoypads; ++handle) {
      OpenJoypadSlot& slot = pads_[handle];
      if (slot.joystick != nullptr) continue;
      SDL_Joystick* joystick = SDL_JoystickOpen(device_index);
      if (joystick == nullptr) return -1;
      slot = OpenJoypadSlot{};
      slot.joystick = joystick;
      // Kept because SDL's joystick events name the device by instance id, not by the device index
      // used to open it.
      slot.id = SDL_JoystickInstanceID(joystick);
      std::snprintf(slot.product, sizeof slot.product, "vendor 0x%04X product 0x%04X",
                    SDL_JoystickGetVendor(joystick), SDL_JoystickGetProduct(joystick));
      return handle;
    }
    return -1;
  }
  std::int32_t JoypadSystemId(int handle) override { return Pad(handle).id; }
  bool JoypadAttached(int handle) override { return SDL_JoystickGetAttached(Pad(handle).joystick) == SDL_TRUE; }
  const char* JoypadInstanceName(int handle) override {
    const char* name = SDL_JoystickName(Pad(handle).joystick);
    return name != nullptr ? name : "(no name)";
  }
  // Points into the slot, so the text lasts only until the joypad is released.
  const char* JoypadProductName(int handle) override { return Pad(handle).product; }
  // Any attached joystick fits the standard layout; missing parts read 0.
  bool SetJoypadFormat(int handle) override { return SDL_JoystickGetAttached(Pad(handle).joystick) == SDL_TRUE; }
  bool SetJoypadCooperativeLevel(int) override { return true; }
  // Accepts only a range symmetric about 0, because a single number is stored: -1000..1000 is kept
  // as 1000, -1000..500 is refused. The axis must exist too: on a two-axis stick Z has index 2,
  // and 2 >= 2 fails.
  bool SetJoypadRange(int handle, JoypadAxis axis, int low, int high) override {
    OpenJoypadSlot& slot = Pad(handle);
    if (SdlAxisIndex(axis) >= SDL_JoystickNumAxes(slot.joystick) || low != -high) return false;
    AxisSetting& setting = slot.axes[static_cast<int>(axis)];
    setting.set = true;
    setting.range = high;
    return true;
  }
  // May come before or after SetJoypadRange, since both values are only used when a read scales
  // the axis.
  bool SetJoypadDeadZone(int handle, JoypadAxis axis, int dead_zone) override {
    OpenJoypadSlot& slot = Pad(handle);
    if (SdlAxisIndex(axis) >= SDL_JoystickNumAxes(slot.joystick) || dead_zone < 0 || dead_zone > 10000) return false;
    slot.axes[static_cast<int>(axis)].dead_zone = dead_zone;
    return true;
  }
  // SDL's rumble needs no effect objects; report whether the device has one.
  bool CreateJoypadEffects(int handle) override { return SDL_JoystickHasRumble(Pad(handle).joystick) == SDL_TRUE; }
  void ReleaseJoypadEffects(int handle) override {
    SDL_Joystick* joystick = Pad(handle).joystick;
    // Zero strength on both motors stops any rumble; a detached device is not asked.
    if (SDL_JoystickGetAttached(joystick) == SDL_TRUE) SDL_JoystickRumble(joystick, 0, 0, 0);
  }
  bool RegisterJoypadNotification(int handle) override {
    Pad(handle).notify = true;
    Pad(handle).changed = false;
    return true;
  }
  void ClearJoypadNotification(int handle) override {
    Pad(handle).notify = false;
    Pad(handle).changed = false;
  }
  // A failed attempt also clears an earlier acquisition, so reads fail until a later call
  // succeeds.
  bool AcquireJoypad(int handle) override {
    OpenJoypadSlot& slot = Pad(handle);
    slot.acquired = SDL_JoystickGetAttached(slot.joystick) == SDL_TRUE;
    return slot.acquired;
  }
  void UnacquireJoypad(int handle) override { Pad(handle).acquired = false; }
  // SDL updates all open joysticks in one call, so the handle is not needed.
  void PollJoypad(int) override { SDL_JoystickUpdate(); }
  // Builds the result in a local and copies it out at the end, so `*state` is unchanged when the
  // read fails. A removed joypad keeps its slot until ReleaseJoypad, hence the attachment check
  // beside the acquired flag.
  bool ReadJoypad(int handle, JoypadState* state) override {
    OpenJoypadSlot& slot = Pad(handle);
    SDL_Joystick* joystick = slot.joystick;
    if (!slot.acquired || SDL_JoystickGetAttached(joystick) != SDL_TRUE) return false;
    JoypadState read{};
    const int axes = SDL_JoystickNumAxes(joystick);
    // Absent axes stay 0. SetJoypadRange refuses them, so Scaled hands that 0 on as it is.
    std::int32_t values[8] = {};
    for (int i = 0; i < axes && i < 8; ++i) values[i] = SDL_JoystickGetAxis(joystick, i);
    read.x = Scaled(slot, JoypadAxis::kX, values[0]);
    read.y = Scaled(slot, JoypadAxis::kY, values[1]);
    read.z = Scaled(slot, JoypadAxis::kZ, values[2]);
    // Rx and Ry have no JoypadAxis setting and keep SDL's raw range, -32768..32767, as do the
    // sliders.
    read.rx = values[3];
    read.ry = values[4];
    read.rz = Scaled(slot, JoypadAxis::kRz, values[5]);
    read.sliders[0] = values[6];
    read.sliders[1] = values[7];
    const int hats = SDL_JoystickNumHats(joystick);
    // A missing hat must be set to centred explicitly, because a zeroed one would read as pressed
    // up.
    for (int i = 0; i < 4; ++i) read.hats[i] = i < hats ? HatAngle(SDL_JoystickGetHat(joystick, i)) : kHatCentred;
    const int buttons = SDL_JoystickNumButtons(joystick);
    for (int i = 0; i < 32 && i < buttons; ++i) read.buttons[i] = SDL_JoystickGetButton(joystick, i) != 0 ? 0x80 : 0;
    *state = read;
    return true;
  }
  bool JoypadChangeSignalled(int handle) override { return Pad(handle).changed; }
  void ResetJoypadChange(int handle) override { Pad(handle).changed = false; }
  // Frees the slot; the next OpenJoypad may give out the same handle for another device.
  void ReleaseJoypad(int handle) override {
    OpenJoypadSlot& slot = Pad(handle);
    if (slot.joystick != nullptr) SDL_JoystickClose(slot.joystick);
    slot = OpenJoypadSlot{};
  }

  // Milliseconds in 32 bits, wrapping after about 49 days, so compare times by unsigned
  // difference.
  std::uint32_t Clock() const override { return SDL_GetTicks(); }

  // Only raises flags or drops acquisitions; no device is read, opened or closed here. A change
  // flag stays up until its Reset call, however many events arrive.
  void Notice(const InputNotice& notice) override {
    switch (notice.kind) {
      case InputNoticeKind::kKeyChanged:
        if (keyboard_notify_) keyboard_changed_ = true;
        break;
      case InputNoticeKind::kJoypadChanged:
        SignalJoypad(notice.device);
        break;
      case InputNoticeKind::kFocusLost:
        // Joypads are held only while the window is in the foreground.
        for (OpenJoypadSlot& slot : pads_) slot.acquired = false;
        break;
      case InputNoticeKind::kJoypadAttached:
      case InputNoticeKind::kJoypadRemoved:
        break;
    }
  }

 private:
  // The remainder keeps the index inside the table but does not detect a bad handle: -1 lands on
  // slot 15. Callers must check OpenJoypad's result first.
  OpenJoypadSlot& Pad(int handle) { return pads_[static_cast<std::size_t>(handle) % kMaxOpenJoypads]; }

  static std::int32_t Scaled(const OpenJoypadSlot& slot, JoypadAxis axis, std::int32_t raw) {
    const AxisSetting& setting = slot.axes[static_cast<int>(axis)];
    return setting.set ? ScaleStickAxis(raw, setting.range, setting.dead_zone) : raw;
  }

  void SignalJoypad(SDL_JoystickID id) {
    // Goes through all slots without stopping at a match, because SDL lets one device be opened
    // twice and both slots then carry the same id.
    for (OpenJoypadSlot& slot : pads_) {
      if (slot.joystick != nullptr && slot.id == id && slot.notify) slot.changed = true;
    }
  }

  bool service_ = false;
  bool keyboard_acquired_ = false;
  bool keyboard_notify_ = false;
  bool keyboard_changed_ = false;
  std::array<OpenJoypadSlot, kMaxOpenJoypads> pads_{};
};

}  // namespace

std::unique_ptr<InputDevices> MakeSdlDevices() { return std::make_unique<SdlDevices>(); }

bool InputNoticeFor(const SDL_Event& event, InputNotice* out) {
  // The key notice is the starting value, so the two key cases have nothing to set.
  InputNotice notice{InputNoticeKind::kKeyChanged};
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      break;
    case SDL_JOYAXISMOTION:
    case SDL_JOYBALLMOTION:
    case SDL_JOYHATMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      // Every joystick event starts with the device's instance id.
      notice = {InputNoticeKind::kJoypadChanged, event.jaxis.which};
      break;
    case SDL_JOYDEVICEADDED:
      notice = {InputNoticeKind::kJoypadAttached, event.jdevice.which};  // a device index, maybe stale
      break;
    // Unlike an arrival, a removal can be matched directly against the ids of open joypads.
    case SDL_JOYDEVICEREMOVED:
      notice = {InputNoticeKind::kJoypadRemoved, event.jdevice.which};  // an instance id
      break;
    case SDL_WINDOWEVENT:
      // Gaining the focus yields no notice, like the other window events; `*out` is not written
      // when the result is false.
      if (event.window.event != SDL_WINDOWEVENT_FOCUS_LOST) return false;
      notice = {InputNoticeKind::kFocusLost};
      break;
    default:
      return false;
  }
  *out = notice;
  return true;
}

}  // namespace kit
