// Hooks for tests, benchmarks and the soak run, and getters of the kit's
// inner state. The game never uses them; they live in the test support
// library, not in the kit.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/surface.h"
#include "input/devices.h"
#include "input/joypad.h"
#include "input/pad_state.h"
#include "platform/kit_state.h"
#include "platform/wayland/wayland_presenter.h"
#include "platform/x11/x_present.h"

namespace kit {

// Puts the kit back as a fresh process has it: a started platform ended (as
// EndPlatform does), a run without a window ended, every picture freed,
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

// How often a window system that sends only a frame's changes sends the
// whole frame again (KitSettings::whole_frame_every_ns; 0: never).
void SetWholeFrameInterval(std::int64_t ns);

// The back buffer with everything drawn so far, for tests that read it back
// or write its pixels themselves: the next frame is drawn and shown whole.
const Surface* BackBuffer();
// The same for reading only: what the kit drew stays known to it.
const Surface* BackBufferToRead();
// The back buffer's pixels (X8R8G8B8) as 0xRRGGBB, row by row, as a capture
// of the window gives them.
std::vector<std::uint32_t> BackBufferPixels();

// Keeps the second-copy lock in `folder` instead of the user's own folder,
// so test processes running side by side never meet on it unless they mean
// to. Empty: the user's folder again.
void UseInstanceLockFolder(const std::string& folder);

// false: the next start uses no X Present (frames through SDL's window
// surface, paced by the kit's clock). Default true.
void UseXPresent(bool use);
// false: the next start on Wayland uses no buffers of the kit's own (frames
// through SDL's window surface). Default true.
void UseWaylandPresent(bool use);

// Makes the next start's window system with `maker` instead of the
// platform's table (a scripted one); an empty function puts the table back.
void UseWindowSystem(WindowSystemMaker maker);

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
// A run with nothing started and no window: its input module, started by
// InitInput, is what GetPadState and CheckKey read (tests of input alone).
// Nothing when a run exists; ResetKit ends it.
void MakeRunWithoutWindow();
// The backend the run's started module uses, or null while none is started.
InputDevices* DevicesInUse();
// The run's key table as the last refresh left it (all clear without a run).
const KeyStateTable& CurrentKeyStateTable();
// The run's stored joypads (number 1..count), or null.
int JoypadCount();
const JoypadRecord* StoredJoypad(int number);
// Makes `devices` the backend of the next run's input module, and of the
// current run's while its module is not started. A run keeps the backend it
// started with alive until it ends.
void InstallDevices(std::unique_ptr<InputDevices> devices);

}  // namespace kit
