// The input module: the pad state and key checks behind GetPadState and
// CheckKey, the key table and its refresh, and the module's start and end.
// The devices sit behind the InputDevices seam (the SDL backend unless a
// test chose another).
//
// On the SDL backend the keyboard device answers every key code by key
// position. SDL keeps no per-thread key state, so the window-system overlay of
// the refresh is skipped there and the device's values stand for all 256 key
// codes; a backend that has such a state (the scripted one, on request) gets
// the overlay on the window's thread.
#include "input/pad_state.h"

#include <cstring>

#include "input/joypad.h"
#include "input/key_codes.h"
#include "core/app_log.h"

namespace kit {

const PadRow kPadRows[14] = {
    {kPadDown, {kKeyDown, kKeyNumpad2}},
    {kPadLeft, {kKeyLeft, kKeyNumpad4}},
    {kPadRight, {kKeyRight, kKeyNumpad6}},
    {kPadUp, {kKeyUp, kKeyNumpad8}},
    {kPadButton1, {kKeyZ, 0}},
    {kPadButton2, {kKeyX, 0}},
    {kPadButton3, {kKeyC, 0}},
    {kPadButton4, {kKeyA, 0}},
    {kPadButton5, {kKeyS, 0}},
    {kPadButton6, {kKeyD, 0}},
    {kPadButton7, {kKeyQ, 0}},
    {kPadButton8, {kKeyW, 0}},
    {kPadButton9, {kKeyEscape, 0}},
    {kPadButton10, {kKeySpace, 0}},
};

namespace {

constexpr int kKeyboardBufferEntries = 100;

bool Held(std::uint8_t byte) { return (byte & 0x80) != 0; }

int RefreshFromDevice(InputDevices& devices, KeyStateTable& table, InputHost& host) {
  const std::uint32_t now = devices.Clock();
  if (now == table.last_refresh && !devices.KeyboardChangeSignalled()) return 0;
  if (!devices.ReadKeyboard(table.keys)) {
    // The read fails while the keyboard is not acquired; the table stays and
    // the last refresh does not move, so the next call tries again.
    if (!devices.AcquireKeyboard()) return 0;
    if (!devices.ReadKeyboard(table.keys)) return 0;
  }
  table.last_refresh = now;
  if (devices.KeyboardChangeSignalled()) devices.ResetKeyboardChange();
  if (devices.HasThreadKeyState() && host.OnWindowThread()) {
    for (const VirtualKeyPair& pair : VirtualKeyRun1()) {
      table.keys[pair.key_code] = devices.WindowKeyState(pair.virtual_key);
    }
  }
  return 1;
}

int RefreshFromWindowSystem(InputDevices& devices, KeyStateTable& table) {
  const std::uint32_t now = devices.Clock();
  if (now == table.last_refresh) return 0;
  table.last_refresh = now;
  std::memset(table.keys, 0, sizeof table.keys);
  for (const VirtualKeyPair& pair : VirtualKeyMap()) {
    if (pair.virtual_key == kVirtualKeySeparator || pair.virtual_key == kVirtualKeyEnd) continue;
    table.keys[pair.key_code] = devices.WindowKeyState(pair.virtual_key);
  }
  return 1;
}

// Keyboard set-up, step by step; a required step that fails gives
// kInputFatal with its text in *fatal_step.
int SetUpKeyboard(InputDevices& devices, bool* keyboard, KeyStateTable& table, const char** fatal_step) {
  auto fatal = [&](const char* step) {
    *fatal_step = step;
    return kInputFatal;
  };
  if (!devices.CreateKeyboard()) return fatal("The keyboard device could not be created");
  *keyboard = true;
  if (!devices.SetKeyboardFormat()) return fatal("The keyboard data format could not be set");
  if (!devices.SetKeyboardCooperativeLevel()) return fatal("The keyboard cooperative level could not be set");
  if (!devices.SetKeyboardBufferSize(kKeyboardBufferEntries)) {
    LogWrite("The keyboard buffer size property could not be set\n");
  }
  if (!devices.RegisterKeyboardNotification()) {
    // Start-up still succeeds: the keyboard is acquired by its first refresh
    // and, with nothing signalled, read once per clock tick.
    LogWrite("Keyboard event set-up failed\n");
    return 1;
  }
  if (!devices.AcquireKeyboard() && !devices.AcquireKeyboard()) {
    return fatal("The keyboard device could not be obtained");
  }
  table.last_refresh = devices.Clock();
  LogWrite("Keyboard initialisation succeeded\n");
  return 0;
}

}  // namespace

PadState KeyboardBits(const std::uint8_t (&keys)[256]) {
  PadState bits = 0;
  for (const PadRow& row : kPadRows) {
    if (Held(keys[row.keys[0]]) || (row.keys[1] != 0 && Held(keys[row.keys[1]]))) bits |= row.bit;
  }
  return bits;
}

InputModule::InputModule(std::shared_ptr<InputDevices> devices) : devices_(std::move(devices)) {}

InputModule::~InputModule() { End(); }

void InputModule::UseDevices(std::shared_ptr<InputDevices> devices) {
  if (!state_.service && devices) devices_ = std::move(devices);
}

int InputModule::Start(InputHost& host, const char** fatal_step) {
  State& s = state_;
  if (s.service) return 0;
  s = State{};
  s.host = &host;
  InputDevices& devices = *devices_;

  LogWrite("Input initialisation: start\n");
  LogNest nest;
  if (!devices.CreateService()) {
    LogWrite("The input service could not be obtained\n");
    return -1;
  }
  if (!devices.InitializeService()) {
    LogWrite("The input service could not be initialised\n");
    devices.ReleaseService();
    return -1;
  }
  s.service = true;
  LogWrite("Input service obtained and initialised\n");

  host.RaiseWindow();
  host.PumpOnce();

  EnumerateJoypads(devices, s.joypads);

  const char* mouse_failure = nullptr;
  if (!devices.CreateMouse()) {
    mouse_failure = "The mouse device could not be created";
  } else {
    s.mouse = true;
    if (!devices.SetMouseFormat()) {
      mouse_failure = "The mouse data format could not be set";
    } else if (!devices.SetMouseCooperativeLevel()) {
      mouse_failure = "The mouse cooperative level could not be set";
    }
  }
  if (mouse_failure != nullptr) {
    *fatal_step = mouse_failure;
    nest.Keep();
    return kInputFatal;
  }
  LogWrite("Mouse initialisation succeeded\n");

  const int keyboard = SetUpKeyboard(devices, &s.keyboard, s.table, fatal_step);
  if (keyboard == kInputFatal) nest.Keep();
  if (keyboard != 0) return keyboard;
  LogWrite("Input initialisation ended normally\n");
  return 0;
}

void InputModule::End() {
  State& s = state_;
  if (!s.service) return;
  InputDevices& devices = *devices_;
  LogWrite("Input shut down\n");
  ReleaseJoypads(devices, s.joypads);
  if (s.keyboard) {
    devices.UnacquireKeyboard();
    devices.ReleaseKeyboard();
  }
  if (s.mouse) {
    devices.UnacquireMouse();
    devices.ReleaseMouse();
  }
  devices.ReleaseService();
  s.service = false;
  s.keyboard = false;
  s.mouse = false;
  s.host = nullptr;
}

int InputModule::RefreshKeyState() {
  State& s = state_;
  if (s.keyboard) return RefreshFromDevice(*devices_, s.table, *s.host);
  return RefreshFromWindowSystem(*devices_, s.table);
}

void InputModule::Reacquire() {
  State& s = state_;
  if (!s.service) return;
  ReacquireJoypads(*devices_, s.joypads);
  if (s.keyboard) {
    devices_->UnacquireKeyboard();
    devices_->AcquireKeyboard();
  }
}

void InputModule::TakeNotice(const InputNotice& notice) {
  State& s = state_;
  if (!s.service) return;
  devices_->Notice(notice);
  if (notice.kind == InputNoticeKind::kJoypadAttached) JoypadsAttached(*devices_, s.joypads);
  if (notice.kind == InputNoticeKind::kJoypadRemoved) JoypadRemoved(*devices_, s.joypads, notice.device);
}

// ReadPadState's work, inlined into both ways in.
inline PadState InputModule::ReadBits(int source) {
  State& s = state_;
  PadState mask = 0;
  // The joypad number is what is left with the keyboard bit cleared.
  const unsigned number = static_cast<unsigned>(source) & ~static_cast<unsigned>(kInputKeyboard);
  if (number >= 1 && number <= static_cast<unsigned>(s.joypads.count)) {
    RefreshJoypad(*devices_, *s.host, s.joypads, static_cast<int>(number));
    mask |= s.joypads.records[number - 1].bits;  // 0 while the joypad is away
  }
  if ((source & kInputKeyboard) != 0) {
    RefreshKeyState();
    mask |= KeyboardBits(s.table.keys);
  }
  return mask;
}

bool InputModule::ReadPadStateIfStarted(int source, PadState* bits) {
  if (!state_.service) return false;
  *bits = ReadBits(source);
  return true;
}

PadState InputModule::ReadPadState(int source) { return ReadBits(source); }

int InputModule::ReadKey(int code) {
  RefreshKeyState();
  // Codes outside the table name no key.
  if (code < 0 || code > 255) return 0;
  return (state_.table.keys[code] & 0x80) != 0 ? 1 : 0;
}

}  // namespace kit
