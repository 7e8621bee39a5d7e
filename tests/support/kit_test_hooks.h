// Hooks for tests, benchmarks and the soak run, and getters of the kit's
// inner state. The game never uses them; they live in the test support
// library, not in the kit.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/surface.h"
#include "input/devices.h"
#include "input/joypad.h"
#include "input/pad_state.h"
#include "video/platform_state.h"
#include "video/x11/x_present.h"

namespace kit {

// Puts the kit back as a fresh process has it: a started platform ended (as
// EndPlatform does), input started without it ended, every picture freed,
// the log closed, SDL's devices chosen for the next start, and the window
// layer's flags and settings (the pump's "ended", pacing, frame observer,
// refresh-rate stand-in, draw target) at their first values. Every test
// tier runs it after each test (kit_reset_listener.cpp).
void ResetKit();

// false: PresentFrame shows the frame at once instead of waiting for the
// next vertical blank (benchmarks, soak run). Default true.
void SetPresentPacing(bool paced);

// Called by PresentFrame with the finished back buffer, before it is shown.
void SetFrameObserver(FrameObserver observer);

// The back buffer with everything drawn so far, for tests that read it back
// or write its pixels themselves: the next frame is drawn and shown whole.
const Surface* BackBuffer();
// The same for reading only: what the kit drew stays known to it.
const Surface* BackBufferToRead();

// Keeps the second-copy lock in `folder` instead of the user's own folder,
// so test processes running side by side never meet on it unless they mean
// to. Empty: the user's folder again.
void UseInstanceLockFolder(const std::string& folder);

// Stands in for the refresh rate SDL reports for the display with this
// index (-1: no window); an empty function puts SDL's back.
void SetRefreshRateQuery(RefreshRateQuery query);
// The frame period PresentFrame paces to.
std::int64_t FramePeriodNs();

// Passes the upkeep thread has made in this run (0 when none runs).
std::uint64_t UpkeepPasses();

// --- the input module ---------------------------------------------------------

// The fixed mapping of keys to pad bits.
std::span<const PadRow> PadRows();
// The backend the started module uses, or null while it is not started.
InputDevices* DevicesInUse();
// The key table as the last refresh left it.
const KeyStateTable& CurrentKeyStateTable();
// The stored joypads (number 1..count), or null.
int JoypadCount();
const JoypadRecord* StoredJoypad(int number);
// Makes `devices` the backend the next StartInput uses. A backend still in
// use by a started input module is kept alive until EndInput.
void InstallDevices(std::unique_ptr<InputDevices> devices);

}  // namespace kit
