// Joypad enumeration, arrival and removal, refresh, re-acquisition and
// release. The records live in the input module's state (pad_state.cpp); the
// device work goes through the InputDevices seam.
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

// Opens device `index` and runs its set-up steps, logging as it goes. On
// success `record` holds the present joypad (state zero); otherwise the
// failure is logged, the device released, and false returned.
bool OfferDevice(InputDevices& devices, int index, JoypadRecord& record) {
  const int handle = devices.OpenJoypad(index);
  if (handle < 0) {
    LogWrite("The joypad device could not be obtained\n");
    return false;
  }
  LogPrintf("Instance name: %s, product name: %s\n", devices.JoypadInstanceName(handle),
            devices.JoypadProductName(handle));
  record = JoypadRecord{};
  record.device = handle;
  if (const char* failure = SetUpJoypad(devices, handle, record)) {
    LogPrintf("%s\n", failure);
    devices.ReleaseJoypad(handle);
    return false;
  }
  devices.AcquireJoypad(handle);  // a device that cannot be acquired now is acquired on its first read
  record.present = true;
  record.system_id = devices.JoypadSystemId(handle);
  record.identity = devices.JoypadDeviceIdentity(index);
  return true;
}

void ListDevices(InputDevices& devices, JoypadTable& table) {
  table.listed.clear();
  const int attached = devices.JoypadDeviceCount();
  for (int index = 0; index < attached; ++index) table.listed.push_back(devices.JoypadDeviceSystemId(index));
}

bool Listed(const JoypadTable& table, std::int32_t system_id) {
  for (std::int32_t id : table.listed) {
    if (id == system_id) return true;
  }
  return false;
}

void ReleaseDevice(InputDevices& devices, JoypadRecord& record) {
  devices.UnacquireJoypad(record.device);
  devices.ClearJoypadNotification(record.device);
  if (record.effects) devices.ReleaseJoypadEffects(record.device);
  devices.ReleaseJoypad(record.device);
}

// The joypad left: its device goes, its number and identity stay, and it
// reads as released until it comes back.
void Vacate(InputDevices& devices, JoypadTable& table, int number) {
  JoypadRecord& record = table.records[number - 1];
  ReleaseDevice(devices, record);
  std::string identity = std::move(record.identity);
  record = JoypadRecord{};
  record.identity = std::move(identity);
  LogPrintf("Joypad %d removed; it reads as released until it is attached again\n", number);
}

// Device `index` arrived while input runs: it gets the number of the
// joypad it was before (the first that left with the same identity), else
// the next number while one of the eight is free.
void OfferLateDevice(InputDevices& devices, JoypadTable& table, int index) {
  const std::string identity = devices.JoypadDeviceIdentity(index);
  int number = 0;
  for (int i = 0; i < table.count && number == 0; ++i) {
    if (!table.records[i].present && table.records[i].identity == identity) number = i + 1;
  }
  LogWrite("Input device attached\n");
  LogNest nest;
  if (number == 0 && table.count == kMaxJoypads) {
    LogWrite("All eight joypad numbers are taken; the device is not used\n");
    return;
  }
  JoypadRecord record;
  if (!OfferDevice(devices, index, record)) return;
  if (number != 0) {
    table.records[number - 1] = std::move(record);
    LogPrintf("Joypad %d attached again\n", number);
  } else {
    table.records[table.count++] = std::move(record);
    LogPrintf("Joypad %d added\n", table.count);
  }
}

}  // namespace

void EnumerateJoypads(InputDevices& devices, JoypadTable& table) {
  LogWrite("Joypad initialisation: start\n");
  {
    LogNest nest;
    ListDevices(devices, table);
    const int attached = static_cast<int>(table.listed.size());
    for (int index = 0; index < attached && table.count < kMaxJoypads; ++index) {
      LogWrite("Input device found\n");
      JoypadRecord record;
      if (!OfferDevice(devices, index, record)) continue;
      table.records[table.count++] = std::move(record);
      LogPrintf("Joypad %d added\n", table.count);
    }
  }
  table.enumerated = true;
  LogWrite("Joypad initialisation ended normally\n");
}

void JoypadsAttached(InputDevices& devices, JoypadTable& table) {
  if (!table.enumerated) return;
  // Device indexes move as devices come and go, so the notice's own index
  // may be stale by now: every attached device not seen before is offered.
  const int attached = devices.JoypadDeviceCount();
  for (int index = 0; index < attached; ++index) {
    if (!Listed(table, devices.JoypadDeviceSystemId(index))) OfferLateDevice(devices, table, index);
  }
  ListDevices(devices, table);
}

void JoypadRemoved(InputDevices& devices, JoypadTable& table, std::int32_t system_id) {
  for (int i = 0; i < table.count; ++i) {
    if (table.records[i].present && table.records[i].system_id == system_id) {
      Vacate(devices, table, i + 1);
      return;
    }
  }
}

int RefreshJoypad(InputDevices& devices, InputHost& host, JoypadTable& table, int number) {
  JoypadRecord& record = table.records[number - 1];
  if (!record.present) return 0;
  const int device = record.device;
  const std::uint32_t now = devices.Clock();
  if (now == record.last_refresh && !devices.JoypadChangeSignalled(device)) return 0;
  // Moved on before reading, so a failing joypad is retried at most once a tick.
  record.last_refresh = now;
  // The pump a retry runs may take the joypad's removal (and even its
  // return, on another device): then this refresh has nothing left to do.
  auto still_here = [&] { return record.present && record.device == device; };
  JoypadState scratch;
  devices.PollJoypad(device);
  bool read = devices.ReadJoypad(device, &scratch);
  if (!read) {
    if (host.PumpOnce() != 0) return -1;
    if (!still_here()) return 0;
    if (devices.AcquireJoypad(device)) {
      if (host.PumpOnce() != 0) return -1;
      if (!still_here()) return 0;
      read = devices.ReadJoypad(device, &scratch);
    }
  }
  if (read) {
    record.state = scratch;
    record.bits = JoypadBits(scratch);
  } else if (!devices.JoypadAttached(device)) {
    // Unplugged, and its removal not yet reported: nothing may stay held.
    Vacate(devices, table, number);
    return 0;
  }
  if (devices.JoypadChangeSignalled(device)) devices.ResetJoypadChange(device);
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
    if (!table.records[i].present) continue;
    devices.UnacquireJoypad(table.records[i].device);
    devices.AcquireJoypad(table.records[i].device);
  }
}

void ReleaseJoypads(InputDevices& devices, JoypadTable& table) {
  for (int i = 0; i < table.count; ++i) {
    JoypadRecord& record = table.records[i];
    if (record.present) ReleaseDevice(devices, record);
    record = JoypadRecord{};
  }
  table.count = 0;
  table.listed.clear();
  table.enumerated = false;
}

}  // namespace kit
