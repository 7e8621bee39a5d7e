// The scripted backend: plain state the test sets, with a call counter and a
// failure counter on every fallible step. Reads fail while a device is not
// acquired, as the real service's reads do.
#include "tests/support/scripted_devices.h"

#include <cstdio>
#include <memory>

#include "input/pad_state.h"
#include "input/sdl_devices.h"
#include "tests/support/kit_test_hooks.h"
#include "platform/kit_internal.h"

namespace kit {
namespace {

// The index of the first VirtualKeyMap pair naming `virtual_key`, or -1.
int FirstPairOf(std::int32_t virtual_key) {
  const auto map = VirtualKeyMap();
  for (std::size_t i = 0; i < map.size(); ++i) {
    // The sentinel values are skipped, so asking for one of them gives -1 and not the slot of a
    // separator. The returned index also serves as the slot in window_keys_.
    if (map[i].virtual_key == kVirtualKeySeparator || map[i].virtual_key == kVirtualKeyEnd) continue;
    if (map[i].virtual_key == virtual_key) return static_cast<int>(i);
  }
  return -1;
}

bool IsPair(const VirtualKeyPair& pair) {
  return pair.virtual_key != kVirtualKeySeparator && pair.virtual_key != kVirtualKeyEnd;
}

}  // namespace

ScriptedDevices::ScriptedDevices() = default;

// The call is counted before its result is decided, so failed calls count too. After Fail(step,
// 2), two calls return false as `remaining` goes 2, 1, 0; the third returns true and `calls` is 3.
// kAlways is negative and is tested first, so it never runs down.
bool ScriptedDevices::Step(Failure& failure) {
  ++failure.calls;
  if (failure.remaining == kAlways) return false;
  if (failure.remaining > 0) {
    --failure.remaining;
    return false;
  }
  return true;
}

// An index outside the list fails without being counted, as there is no pad to hold the counter.
bool ScriptedDevices::Step(int pad, JoypadStep step) {
  Pad* p = Find(pad);
  return p != nullptr && Step(p->steps[static_cast<int>(step)]);
}

// The pointer is into pads_, so it must not be kept across AddJoypad, whose push_back may move the
// pads.
ScriptedDevices::Pad* ScriptedDevices::Find(int pad) {
  if (pad < 0 || pad >= static_cast<int>(pads_.size())) return nullptr;
  return &pads_[static_cast<std::size_t>(pad)];
}

// Only the failures still to come are set; the call count carries on from where it was.
void ScriptedDevices::Fail(DeviceStep step, int times) { steps_[static_cast<int>(step)].remaining = times; }
void ScriptedDevices::Succeed(DeviceStep step) { steps_[static_cast<int>(step)].remaining = 0; }
int ScriptedDevices::calls(DeviceStep step) const { return steps_[static_cast<int>(step)].calls; }

// The device byte is written first because RecomputeWindowKeys reads it back. The signal is raised
// even if the key already had this state; a code outside 0..255 does nothing.
void ScriptedDevices::SetKey(int key_code, bool held) {
  if (key_code < 0 || key_code > 255) return;
  device_keys_[key_code] = held ? 0x80 : 0;
  RecomputeWindowKeys(key_code);
  SignalKeyboardChange();
}

// The virtual keys keep their old bytes until a later SetKey recomputes them, and then only bit
// 0x80 of this byte counts.
void ScriptedDevices::SetDeviceKeyByte(int key_code, std::uint8_t byte) {
  if (key_code >= 0 && key_code <= 255) device_keys_[key_code] = byte;
}

// A virtual key missing from the map is ignored. The byte lasts until SetKey is called for a key
// code paired with this virtual key.
void ScriptedDevices::SetWindowKey(std::int32_t virtual_key, std::uint8_t byte) {
  const int index = FirstPairOf(virtual_key);
  if (index >= 0) window_keys_[index] = byte;
}

void ScriptedDevices::SignalKeyboardChange() {
  // A change before registration is dropped, not remembered for later.
  if (keyboard_notify_) keyboard_changed_ = true;
}

// A virtual key is held while any key code it stands for is held (Enter
// stands for both Enter keys).
void ScriptedDevices::RecomputeWindowKeys(int key_code) {
  const auto map = VirtualKeyMap();
  for (const VirtualKeyPair& pair : map) {
    if (!IsPair(pair) || pair.key_code != key_code) continue;
    std::uint8_t byte = 0;
    // All key codes of the virtual key are combined, not just the changed one. If two share it and
    // one is released while the other holds 0x80, 0 | 0x80 keeps it held.
    for (const VirtualKeyPair& other : map) {
      if (IsPair(other) && other.virtual_key == pair.virtual_key) byte |= device_keys_[other.key_code] & 0x80;
    }
    // The index cannot be -1, since `pair` itself is in the map. Using the first pair's slot makes
    // WindowKeyState find the byte whichever pair matched.
    window_keys_[FirstPairOf(pair.virtual_key)] = byte;
  }
}

// Pads are only ever appended, so an index stays good after a detach. The first pad gets 0.
int ScriptedDevices::AddJoypad(const std::string& name, const std::string& identity) {
  Pad pad;
  pad.name = name;
  pad.identity = identity.empty() ? name : identity;
  for (std::uint32_t& hat : pad.state.hats) hat = kHatCentred;
  pads_.push_back(std::move(pad));
  return static_cast<int>(pads_.size()) - 1;
}

void ScriptedDevices::JoypadChanged(Pad& pad) {
  if (pad.notify) pad.changed = true;
}

// The whole state is replaced, hats included, so the caller must set the hats to kHatCentred if
// they should stay centred.
void ScriptedDevices::SetJoypadState(int pad, const JoypadState& state) {
  if (Pad* p = Find(pad)) {
    p->state = state;
    JoypadChanged(*p);
  }
}

void ScriptedDevices::SetJoypadAxes(int pad, std::int32_t x, std::int32_t y) {
  if (Pad* p = Find(pad)) {
    p->state.x = x;
    p->state.y = y;
    JoypadChanged(*p);
  }
}

void ScriptedDevices::SetJoypadButton(int pad, int button, bool held) {
  Pad* p = Find(pad);
  if (p == nullptr || button < 1 || button > 32) return;
  // Buttons count from 1 but the array from 0: button 1 is buttons[0] and button 32 is
  // buttons[31].
  p->state.buttons[button - 1] = held ? 0x80 : 0;
  JoypadChanged(*p);
}

// Unlike the setters, which ignore a bad index, the getters built on at() throw std::out_of_range.
// The reference is into pads_ and may dangle after AddJoypad.
const JoypadState& ScriptedDevices::joypad_state(int pad) const { return pads_.at(static_cast<std::size_t>(pad)).state; }

void ScriptedDevices::FailJoypad(int pad, JoypadStep step, int times) {
  if (Pad* p = Find(pad)) p->steps[static_cast<int>(step)].remaining = times;
}
void ScriptedDevices::SucceedJoypad(int pad, JoypadStep step) { FailJoypad(pad, step, 0); }
int ScriptedDevices::joypad_calls(int pad, JoypadStep step) const {
  return pads_.at(static_cast<std::size_t>(pad)).steps[static_cast<int>(step)].calls;
}
bool ScriptedDevices::joypad_open(int pad) const { return pads_.at(static_cast<std::size_t>(pad)).open; }
bool ScriptedDevices::joypad_acquired(int pad) const { return pads_.at(static_cast<std::size_t>(pad)).acquired; }
bool ScriptedDevices::joypad_notification(int pad) const { return pads_.at(static_cast<std::size_t>(pad)).notify; }
// The pad stays in the list with its open and notify flags, so the device count and the other
// indexes do not shift.
void ScriptedDevices::DetachJoypad(int pad) {
  if (Pad* p = Find(pad)) {
    p->attached = false;
    p->acquired = false;
  }
}

int ScriptedDevices::PlugJoypad(const std::string& name, const std::string& identity) {
  // The pad is added before the notice goes out, so the index in the notice can already be looked
  // up.
  const int pad = AddJoypad(name, identity);
  TakeInputNotice({InputNoticeKind::kJoypadAttached, pad});
  return pad;
}

void ScriptedDevices::UnplugJoypad(int pad) {
  // Detaching comes first, so JoypadAttached already answers false when the notice is taken.
  DetachJoypad(pad);
  TakeInputNotice({InputNoticeKind::kJoypadRemoved, pad});
}

// --- InputDevices -------------------------------------------------------------------

bool ScriptedDevices::CreateService() { return service_ = Step(DeviceStep::kCreateService); }
bool ScriptedDevices::InitializeService() { return Step(DeviceStep::kInitializeService); }
void ScriptedDevices::ReleaseService() { service_ = false; }

// The held flag takes the step's result, so a scripted failure leaves mouse_held() false.
bool ScriptedDevices::CreateMouse() { return mouse_ = Step(DeviceStep::kCreateMouse); }
bool ScriptedDevices::SetMouseFormat() { return Step(DeviceStep::kMouseFormat); }
bool ScriptedDevices::SetMouseCooperativeLevel() { return Step(DeviceStep::kMouseCooperativeLevel); }
void ScriptedDevices::ReleaseMouse() { mouse_ = false; }

bool ScriptedDevices::CreateKeyboard() { return keyboard_ = Step(DeviceStep::kCreateKeyboard); }
bool ScriptedDevices::SetKeyboardFormat() { return Step(DeviceStep::kKeyboardFormat); }
bool ScriptedDevices::SetKeyboardCooperativeLevel() { return Step(DeviceStep::kKeyboardCooperativeLevel); }
bool ScriptedDevices::SetKeyboardBufferSize(int) { return Step(DeviceStep::kKeyboardBufferSize); }
// Registering discards a pending change, and a failed attempt also ends an earlier registration.
bool ScriptedDevices::RegisterKeyboardNotification() {
  keyboard_notify_ = Step(DeviceStep::kKeyboardNotification);
  keyboard_changed_ = false;
  return keyboard_notify_;
}
bool ScriptedDevices::AcquireKeyboard() {
  if (!Step(DeviceStep::kAcquireKeyboard)) return false;
  keyboard_acquired_ = true;
  return true;
}
// The key bytes are kept, so a key held by the script is still held when the keyboard is created
// and acquired again.
void ScriptedDevices::ReleaseKeyboard() {
  keyboard_ = false;
  keyboard_acquired_ = false;
  keyboard_notify_ = false;
  keyboard_changed_ = false;
}
bool ScriptedDevices::ReadKeyboard(std::uint8_t (&keys)[256]) {
  // Step runs before the acquired check, so a read without acquisition is still counted and uses
  // up a scripted failure. On failure `keys` is left untouched.
  if (!Step(DeviceStep::kReadKeyboard) || !keyboard_acquired_) return false;
  for (int i = 0; i < 256; ++i) keys[i] = device_keys_[i];
  return true;
}

std::uint8_t ScriptedDevices::WindowKeyState(std::int32_t virtual_key) {
  const int index = FirstPairOf(virtual_key);
  return index >= 0 ? window_keys_[index] : 0;
}

std::int32_t ScriptedDevices::JoypadDeviceSystemId(int device_index) {
  return Find(device_index) != nullptr ? device_index : -1;
}
std::string ScriptedDevices::JoypadDeviceIdentity(int device_index) {
  Pad* p = Find(device_index);
  return p != nullptr ? p->identity : std::string();
}
bool ScriptedDevices::JoypadAttached(int handle) {
  Pad* p = Find(handle);
  return p != nullptr && p->attached;
}
// Every notice is recorded, whether or not it changes any state here.
void ScriptedDevices::Notice(const InputNotice& notice) {
  notices_.push_back(notice);
  switch (notice.kind) {
    case InputNoticeKind::kKeyChanged:
      SignalKeyboardChange();
      break;
    case InputNoticeKind::kJoypadChanged:
      if (Pad* p = Find(notice.device)) JoypadChanged(*p);
      break;
    case InputNoticeKind::kFocusLost:
      // Reads of every pad now fail until AcquireJoypad succeeds again; the keyboard's acquisition
      // is not touched.
      for (Pad& pad : pads_) pad.acquired = false;
      break;
    default:
      break;
  }
}

// The handle is the device index itself, which is why the other calls can pass a handle to Find.
// Opening a detached pad is counted but gives -1.
int ScriptedDevices::OpenJoypad(int device_index) {
  Pad* p = Find(device_index);
  if (p == nullptr || !Step(device_index, JoypadStep::kOpen) || !p->attached) return -1;
  p->open = true;
  return device_index;
}
const char* ScriptedDevices::JoypadInstanceName(int handle) {
  Pad* p = Find(handle);
  return p != nullptr ? p->name.c_str() : "";
}
const char* ScriptedDevices::JoypadProductName(int) { return "Scripted product"; }
bool ScriptedDevices::SetJoypadFormat(int handle) { return Step(handle, JoypadStep::kFormat); }
bool ScriptedDevices::SetJoypadCooperativeLevel(int handle) { return Step(handle, JoypadStep::kCooperativeLevel); }
bool ScriptedDevices::SetJoypadRange(int handle, JoypadAxis axis, int, int) {
  static constexpr JoypadStep kSteps[] = {JoypadStep::kRangeX, JoypadStep::kRangeY, JoypadStep::kRangeZ,
                                          JoypadStep::kRangeRz};
  // The axis value indexes the table, so the table must follow the order of JoypadAxis. The range
  // itself is ignored; only the step's outcome matters.
  return Step(handle, kSteps[static_cast<int>(axis)]);
}
bool ScriptedDevices::SetJoypadDeadZone(int handle, JoypadAxis axis, int) {
  static constexpr JoypadStep kSteps[] = {JoypadStep::kDeadZoneX, JoypadStep::kDeadZoneY, JoypadStep::kDeadZoneZ,
                                          JoypadStep::kDeadZoneRz};
  return Step(handle, kSteps[static_cast<int>(axis)]);
}
bool ScriptedDevices::CreateJoypadEffects(int handle) { return Step(handle, JoypadStep::kEffects); }
// A failed attempt leaves an earlier registration in place, unlike the keyboard's.
bool ScriptedDevices::RegisterJoypadNotification(int handle) {
  Pad* p = Find(handle);
  if (p == nullptr || !Step(handle, JoypadStep::kNotification)) return false;
  p->notify = true;
  p->changed = false;
  return true;
}
void ScriptedDevices::ClearJoypadNotification(int handle) {
  if (Pad* p = Find(handle)) {
    p->notify = false;
    p->changed = false;
  }
}
bool ScriptedDevices::AcquireJoypad(int handle) {
  Pad* p = Find(handle);
  if (p == nullptr || !Step(handle, JoypadStep::kAcquire) || !p->attached) return false;
  p->acquired = true;
  return true;
}
void ScriptedDevices::UnacquireJoypad(int handle) {
  if (Pad* p = Find(handle)) p->acquired = false;
}
// The attempt is counted even if the pad is detached or not acquired, and `state` is written only
// on success. Reading does not clear the change signal; ResetJoypadChange does.
bool ScriptedDevices::ReadJoypad(int handle, JoypadState* state) {
  Pad* p = Find(handle);
  if (p == nullptr || !Step(handle, JoypadStep::kRead) || !p->attached || !p->acquired) return false;
  *state = p->state;
  return true;
}
bool ScriptedDevices::JoypadChangeSignalled(int handle) {
  Pad* p = Find(handle);
  return p != nullptr && p->changed;
}
void ScriptedDevices::ResetJoypadChange(int handle) {
  if (Pad* p = Find(handle)) p->changed = false;
}
// The scripted state, failures and counters survive, so the same pad can be opened again.
void ScriptedDevices::ReleaseJoypad(int handle) {
  if (Pad* p = Find(handle)) {
    p->open = false;
    p->acquired = false;
    p->notify = false;
  }
}

ScriptedDevices* UseScriptedDevices() {
  auto devices = std::make_unique<ScriptedDevices>();
  // The pointer is taken before the move, which leaves `devices` empty.
  ScriptedDevices* raw = devices.get();
  InstallDevices(std::move(devices));
  return raw;
}

void UseSdlDevices() { InstallDevices(MakeSdlDevices()); }

}  // namespace kit
