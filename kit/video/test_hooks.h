// Hooks for tests, benchmarks and the soak run. The game never uses them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/surface.h"

namespace kit {

// false: PresentFrame shows the frame at once instead of waiting for the
// next vertical blank (benchmarks, soak run). Default true.
void SetPresentPacing(bool paced);

// Called by PresentFrame with the finished back buffer, before it is shown.
using FrameObserver = std::function<void(const Surface& frame)>;
void SetFrameObserver(FrameObserver observer);

// The back buffer, for tests that read back what was drawn.
const Surface* BackBuffer();

// Keeps the second-copy lock in `folder` instead of the user's own folder,
// so test processes running side by side never meet on it unless they mean
// to. Empty: the user's folder again.
void UseInstanceLockFolder(const std::string& folder);

// Stands in for the refresh rate SDL reports for the display with this
// index (-1: no window); an empty function puts SDL's back.
using RefreshRateQuery = std::function<int(int display_index)>;
void SetRefreshRateQuery(RefreshRateQuery query);
// The frame period PresentFrame paces to.
std::int64_t FramePeriodNs();

}  // namespace kit
