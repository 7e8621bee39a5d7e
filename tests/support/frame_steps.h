// Frames drawn with the kit's operations, each presented in turn by the
// presentation tests: only the areas where a frame's drawing differs from
// the last one's are sent, and the window shows every pixel of the frame
// all the same.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <actionkit.h>

namespace testing_support {

struct FrameStep {
  const char* what;
  std::vector<std::array<int, 5>> rects;  // x0, y0, x1, y1, 0xRRGGBB, over a grey frame
  std::uint64_t pixels_sent;
  int background = 0x808080;
};
inline const FrameStep kFrameSteps[] = {
    {"whole frame grey", {}, 640 * 480},  // after the start's black
    {"nothing changed", {}, 0},
    {"one pixel, top left", {{0, 0, 1, 1, 0xFF0000}}, 1},
    {"the pixel moved to the bottom right", {{639, 479, 640, 480, 0x00FF00}}, 2},
    {"a block in the middle", {{639, 479, 640, 480, 0x00FF00}, {300, 200, 400, 250, 0x0000FF}}, 100 * 50},
    {"the same block again", {{639, 479, 640, 480, 0x00FF00}, {300, 200, 400, 250, 0x0000FF}}, 0},
    {"one pixel inside the block",
     {{639, 479, 640, 480, 0x00FF00}, {300, 200, 400, 250, 0x0000FF}, {350, 220, 351, 221, 0xFFFFFF}},
     1},
    {"the block 8 pixels to the right",
     {{639, 479, 640, 480, 0x00FF00}, {308, 200, 408, 250, 0x0000FF}, {350, 220, 351, 221, 0xFFFFFF}},
     108 * 50},
    {"another background", {}, 640 * 480, 0x336699},
};

// Draws a step's frame into the back buffer.
inline void DrawStep(const FrameStep& step) {
  auto color = [](int rgb) { return MakeColor(rgb >> 16, (rgb >> 8) & 255, rgb & 255); };
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawRect(0, 0, 640, 480, color(step.background), 1), 0);
  for (const auto& r : step.rects) ASSERT_EQ(DrawRect(r[0], r[1], r[2], r[3], color(r[4]), 1), 0);
}

}  // namespace testing_support
