#include "tests/support/kit_test_hooks.h"

#include "core/call_lock.h"
#include "input/input_state.h"
#include "pictures/picture_table.h"
#include "video/kit_internal.h"
#include "video/kit_state.h"
#include "video/window_checks.h"
#include <actionkit.h>

namespace kit {

void ResetKit() {
  EndPlatform();
  CallGuard guard(TheCallLock());
  EndInput();
  ReleasePictures();
  LogStop();
  TheInputState() = InputState{};
  TheDeviceBackends().selected.reset();
  TheLifecycle().Reset();
  Settings() = KitSettings{};
}

namespace {

// One setting changed under the call lock (the upkeep thread may be in the
// kit meanwhile).
template <typename T>
void Set(T KitSettings::*field, T value) {
  CallGuard guard(TheCallLock());
  Settings().*field = std::move(value);
}

}  // namespace

void SetPresentPacing(bool paced) { Set(&KitSettings::paced, paced); }

void SetFrameObserver(FrameObserver observer) { Set(&KitSettings::observer, std::move(observer)); }

const Surface* BackBuffer() { return BackBufferForWriting(); }

const Surface* BackBufferToRead() { return ReadyBackBuffer(); }

std::uint64_t UpkeepPasses() {
  Kit* kit = TheKit();
  return kit != nullptr ? kit->upkeep.signal->passes.load() : 0;
}

void UseInstanceLockFolder(const std::string& folder) { Settings().instance_lock_folder = folder; }

void UseXPresent(bool use) { Set(&KitSettings::x_present, use); }

void UseWindowSystem(WindowSystemMaker maker) { Set(&KitSettings::window_system, std::move(maker)); }

void SetRefreshRateQuery(RefreshRateQuery query) { Set(&KitSettings::refresh_query, std::move(query)); }

std::int64_t FramePeriodNs() {
  CallGuard guard(TheCallLock());
  const Kit* kit = TheKit();
  return kit != nullptr ? kit->run.refresh_ns : kFallbackRefreshNs;
}

std::span<const PadRow> PadRows() { return kPadRows; }

InputDevices* DevicesInUse() { return TheInputState().devices; }

const KeyStateTable& CurrentKeyStateTable() { return TheInputState().table; }

int JoypadCount() { return TheInputState().joypads.count; }

const JoypadRecord* StoredJoypad(int number) {
  const JoypadTable& table = TheInputState().joypads;
  if (number < 1 || number > table.count) return nullptr;
  return &table.records[number - 1];
}

void InstallDevices(std::unique_ptr<InputDevices> devices) {
  CallGuard guard(TheCallLock());
  DeviceBackends& b = TheDeviceBackends();
  if (b.selected && b.selected.get() == TheInputState().devices) b.retired = std::move(b.selected);
  b.selected = std::move(devices);
}

}  // namespace kit
