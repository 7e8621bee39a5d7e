// What a program and its tests choose for the kit's runs, kept from one run
// to the next: set before InitPlatform (or between frames, for pacing and
// the observer), never reset by EndPlatform. Tests put it back as it was
// by assignment (Settings() = KitSettings{}), so a field added later cannot
// leak from one test into the next.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/surface.h"

namespace kit {

class InputDevices;
class WindowSystem;

// Called by PresentFrame with the finished back buffer, before it is shown.
using FrameObserver = std::function<void(const Surface& frame)>;
// Stands in for the refresh rate SDL reports for the display with this
// index (-1: no window).
using RefreshRateQuery = std::function<int(int display_index)>;
// Makes the window system for the driver SDL chose instead of the
// platform's table (tests: a scripted window system).
using WindowSystemMaker = std::function<std::unique_ptr<WindowSystem>(const char* driver)>;

inline constexpr const char* kDefaultProgramName = "ActionDemo";

struct KitSettings {
  // The program's name (SetProgramName): the window's title and class, and
  // the second-copy lock's name.
  std::string program_name = kDefaultProgramName;
  // false: PresentFrame shows each frame at once (benchmarks, soak run).
  bool paced = true;
  // false: X Present is not used; frames go through SDL's window surface,
  // paced by the kit's clock (tests and benchmarks compare the two).
  bool x_present = true;
  // How often a window system that sends only a frame's changes sends the
  // whole frame again, even when nothing changed, so that what another
  // client drew into the window goes (0: never, for tests). Each time costs
  // the display server a copy of the whole window, which at once a second
  // was most of what an idle game cost it.
  std::int64_t whole_frame_every_ns = 5'000'000'000;
  FrameObserver observer;
  RefreshRateQuery refresh_query;  // empty: SDL's current mode
  WindowSystemMaker window_system;  // empty: the platform's table
  // One folder for the second-copy lock instead of the environment's
  // choice (tests running side by side keep apart this way).
  std::string instance_lock_folder;
  // The input backend of the runs from the next start on (tests: scripted
  // devices); empty: SDL's. A run keeps the one it started with.
  std::shared_ptr<InputDevices> input_devices;
  // false: the kit's own Wayland buffers are not used; frames go through
  // SDL's window surface (tests and benchmarks compare the two).
  bool wayland_present = true;
};

KitSettings& Settings();

}  // namespace kit
