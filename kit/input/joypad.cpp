// Joypad enumeration, refresh, re-acquisition and release. The records live
// in the input module's state (pad_state.cpp); the device work goes through
// the InputDevices seam.
#include "input/joypad.h"

#include "core/app_log.h"
#include "input/pad_state.h"

namespace kit {
namespace {

// Runs the set-up steps of one opened device. Returns the failure to log, or
// null when the device may be stored.
const char* SetUpJoypad(InputDevices& devices, int handle, JoypadRecord& record) {
  if (!devices.SetJoypadFormat(handle)) return "Not a joypad, or its data format could not be set";
  if (!devices.SetJoypadCooperativeLevel(handle)) return "The joypad's cooperative level could not be set";
  if (!devices.SetJoypadRange(handle, JoypadAxis::kX, -kJoypadAxisRange, kJoypadAxisRange)) {
    return "The joypad's X-axis setting failed";
  }
  if (!devices.SetJoypadRange(handle, JoypadAxis::kY, -kJoypadAxisRange, kJoypadAxisRange)) {
    return "The joypad's Y-axis setting failed";
  }
  // Z and Rz are set up alike where the device has them; nothing reads them.
  devices.SetJoypadRange(handle, JoypadAxis::kZ, -kJoypadAxisRange, kJoypadAxisRange);
  devices.SetJoypadRange(handle, JoypadAxis::kRz, -kJoypadAxisRange, kJoypadAxisRange);
  if (!devices.SetJoypadDeadZone(handle, JoypadAxis::kX, kJoypadDeadZone)) {
    return "The joypad's X-axis dead zone could not be set";
  }
  if (!devices.SetJoypadDeadZone(handle, JoypadAxis::kY, kJoypadDeadZone)) {
    return "The joypad's Y-axis dead zone could not be set";
  }
  devices.SetJoypadDeadZone(handle, JoypadAxis::kZ, kJoypadDeadZone);
  devices.SetJoypadDeadZone(handle, JoypadAxis::kRz, kJoypadDeadZone);
  record.effects = devices.CreateJoypadEffects(handle);
  if (!devices.RegisterJoypadNotification(handle)) {
    if (record.effects) devices.ReleaseJoypadEffects(handle);
    return "Joypad event set-up failed";
  }
  return nullptr;
}

}  // namespace

void EnumerateJoypads(InputDevices& devices, JoypadTable& table) {
  LogWrite("Joypad initialisation: start\n");
  {
    LogNest nest;
    const int attached = devices.JoypadDeviceCount();
    for (int index = 0; index < attached && table.count < kMaxJoypads; ++index) {
      LogWrite("Input device found\n");
      const int handle = devices.OpenJoypad(index);
      if (handle < 0) {
        LogWrite("The joypad device could not be obtained\n");
        continue;
      }
      LogPrintf("Instance name: %s, product name: %s\n", devices.JoypadInstanceName(handle),
                devices.JoypadProductName(handle));
      JoypadRecord record;
      record.device = handle;
      if (const char* failure = SetUpJoypad(devices, handle, record)) {
        LogPrintf("%s\n", failure);
        devices.ReleaseJoypad(handle);
        continue;
      }
      devices.AcquireJoypad(handle);  // a device that cannot be acquired now is acquired on its first read
      record.last_refresh = 0;
      table.records[table.count++] = record;
      LogPrintf("Joypad %d added\n", table.count);
    }
  }
  LogWrite("Joypad initialisation ended normally\n");
}

int RefreshJoypad(InputDevices& devices, InputHost& host, JoypadRecord& record) {
  const std::uint32_t now = devices.Clock();
  if (now == record.last_refresh && !devices.JoypadChangeSignalled(record.device)) return 0;
  // Moved on before reading, so a failing joypad is retried at most once a tick.
  record.last_refresh = now;
  JoypadState scratch;
  devices.PollJoypad(record.device);
  bool read = devices.ReadJoypad(record.device, &scratch);
  if (!read) {
    if (host.PumpOnce() != 0) return -1;
    if (devices.AcquireJoypad(record.device)) {
      if (host.PumpOnce() != 0) return -1;
      read = devices.ReadJoypad(record.device, &scratch);
    }
  }
  if (read) {
    record.state = scratch;
    record.bits = JoypadBits(scratch);
  }
  if (devices.JoypadChangeSignalled(record.device)) devices.ResetJoypadChange(record.device);
  return 0;
}

PadState JoypadBits(const JoypadState& state) {
  PadState bits = 0;
  if (state.x < 0) bits |= kPadLeft;
  if (state.x > 0) bits |= kPadRight;
  if (state.y < 0) bits |= kPadUp;
  if (state.y > 0) bits |= kPadDown;
  for (int n = 1; n <= kJoypadMappedButtons; ++n) {
    if ((state.buttons[n - 1] & 0x80) != 0) bits |= PadButton(n);
  }
  return bits;
}

void ReacquireJoypads(InputDevices& devices, JoypadTable& table) {
  for (int i = 0; i < table.count; ++i) {
    devices.UnacquireJoypad(table.records[i].device);
    devices.AcquireJoypad(table.records[i].device);
  }
}

void ReleaseJoypads(InputDevices& devices, JoypadTable& table) {
  for (int i = 0; i < table.count; ++i) {
    JoypadRecord& record = table.records[i];
    devices.UnacquireJoypad(record.device);
    devices.ClearJoypadNotification(record.device);
    if (record.effects) devices.ReleaseJoypadEffects(record.device);
    devices.ReleaseJoypad(record.device);
    record = JoypadRecord{};
  }
  table.count = 0;
}

}  // namespace kit
