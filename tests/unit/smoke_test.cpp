/*
 * Packs one colour to show the tests build and run.
 */
#include <gtest/gtest.h>
#include "platform/surface.h"
// Red's top five bits, 31 << 11, give 0xF800.
TEST(Smoke, Builds) { EXPECT_EQ(kit::PackColor(kit::PixelLayout::kRgb565, 255, 0, 0), 0xF800u); }
