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
  PlatformState& g = ThePlatformState();
  g.closing = false;
  g.ended = false;
  g.window_thread = {};
  g.desktop = {};
  g.draw_target = kDrawTargetFrontBuffer;
  g.paced = true;
  g.refresh_display = -1;
  g.refresh_ns = 1'000'000'000 / kFallbackRefreshHz;
  g.refresh_query = {};
  g.vblank_anchor_ns = 0;
  g.observer = {};
}

void SetPresentPacing(bool paced) {
  CallGuard guard(TheCallLock());
  ThePlatformState().paced = paced;
}

void SetFrameObserver(FrameObserver observer) {
  CallGuard guard(TheCallLock());
  ThePlatformState().observer = std::move(observer);
}

const Surface* BackBuffer() { return BackBufferForWriting(); }

const Surface* BackBufferToRead() { return ReadyBackBuffer(); }

std::uint64_t UpkeepPasses() {
  Kit* kit = TheKit();
  return kit != nullptr ? kit->upkeep.signal->passes.load() : 0;
}

void UseInstanceLockFolder(const std::string& folder) { InstanceLockFolderOverride() = folder; }

void SetRefreshRateQuery(RefreshRateQuery query) {
  CallGuard guard(TheCallLock());
  ThePlatformState().refresh_query = std::move(query);
}

std::int64_t FramePeriodNs() {
  CallGuard guard(TheCallLock());
  return ThePlatformState().refresh_ns;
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
