/*
 * Gives tests a way into the kit's settings and its current run. Setters change Settings(), whose
 * values outlive a single run, until ResetKit puts the defaults back. Getters that go through
 * TheKit() answer with null, zero or a default when no run exists, so tests can call them before a
 * start.
 */
#include "tests/support/kit_test_hooks.h"

#include "core/call_lock.h"
#include "pictures/picture_table.h"
#include "platform/kit_internal.h"
#include "platform/kit_state.h"
#include "platform/window_checks.h"
#include <actionkit.h>

namespace kit {

void ResetKit() {
  EndPlatform();
  CallGuard guard(TheCallLock());
  if (TheKit() != nullptr) ReleaseKit();  // a run without a window
  ReleasePictures();
  LogStop();
  TheLifecycle().Reset();
  // Comes after the run and the pictures are released, so they are still torn down under the
  // settings the test chose. The assignment also drops an observer, maker or device backend the
  // test left behind.
  Settings() = KitSettings{};
}

namespace {

// One setting changed under the call lock (the upkeep thread may be in the
// kit meanwhile).
template <typename T>
void Set(T KitSettings::*field, T value) {
  // T is deduced from both arguments, so a caller must pass exactly the field's type.
  CallGuard guard(TheCallLock());
  Settings().*field = std::move(value);
}

}  // namespace

void SetPresentPacing(bool paced) { Set(&KitSettings::paced, paced); }

void SetFrameObserver(FrameObserver observer) { Set(&KitSettings::observer, std::move(observer)); }

void SetWholeFrameInterval(std::int64_t ns) { Set(&KitSettings::whole_frame_every_ns, ns); }

const Surface* BackBuffer() { return BackBufferForWriting(); }

const Surface* BackBufferToRead() { return ReadyBackBuffer(); }

std::vector<std::uint32_t> BackBufferPixels() {
  const Surface* back = BackBufferToRead();
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < back->height; ++y) {
    const auto* row = back->Row<std::uint32_t>(y);
    // The top byte of X8R8G8B8 carries no colour and is masked off: 0xFF102030 becomes 0x102030.
    for (int x = 0; x < back->width; ++x) pixels.push_back(row[x] & 0xFFFFFFu);
  }
  return pixels;
}

std::uint64_t UpkeepPasses() {
  Kit* kit = TheKit();
  return kit != nullptr ? kit->upkeep.signal->passes.load() : 0;
}

void UseInstanceLockFolder(const std::string& folder) { Settings().instance_lock_folder = folder; }

void UseXPresent(bool use) { Set(&KitSettings::x_present, use); }

void UseWaylandPresent(bool use) { Set(&KitSettings::wayland_present, use); }

void UseWindowSystem(WindowSystemMaker maker) { Set(&KitSettings::window_system, std::move(maker)); }

void SetRefreshRateQuery(RefreshRateQuery query) { Set(&KitSettings::refresh_query, std::move(query)); }

std::int64_t FramePeriodNs() {
  CallGuard guard(TheCallLock());
  const Kit* kit = TheKit();
  // Without a run there is no measured period, so the fallback is returned.
  return kit != nullptr ? kit->run.refresh_ns : kFallbackRefreshNs;
}

std::span<const PadRow> PadRows() { return kPadRows; }

void MakeRunWithoutWindow() {
  CallGuard guard(TheCallLock());
  if (TheKit() == nullptr) MakeKit();
}

InputDevices* DevicesInUse() {
  const Kit* kit = TheKit();
  return kit != nullptr && kit->input.Started() ? &kit->input.Devices() : nullptr;
}

const KeyStateTable& CurrentKeyStateTable() {
  // Static, so the returned reference stays valid when there is no run to refer to.
  static const KeyStateTable none{};
  const Kit* kit = TheKit();
  return kit != nullptr ? kit->input.Table() : none;
}

int JoypadCount() {
  const Kit* kit = TheKit();
  return kit != nullptr ? kit->input.Joypads().count : 0;
}

const JoypadRecord* StoredJoypad(int number) {
  const Kit* kit = TheKit();
  if (kit == nullptr) return nullptr;
  const JoypadTable& table = kit->input.Joypads();
  // Numbers start at 1: with two joypads stored, 1 and 2 give records[0] and records[1], while 0
  // and 3 give null.
  if (number < 1 || number > table.count) return nullptr;
  return &table.records[number - 1];
}

void InstallDevices(std::unique_ptr<InputDevices> devices) {
  CallGuard guard(TheCallLock());
  // Ownership becomes shared because the settings keep the backend for the next run while a
  // current run is handed the same object.
  std::shared_ptr<InputDevices> shared = std::move(devices);
  Settings().input_devices = shared;
  if (Kit* kit = TheKit()) kit->input.UseDevices(shared);
}

}  // namespace kit
