// Start-up decisions that need no display: drivers, pixel formats, display
// modes, colour packing and where the second-copy lock lives.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/surface.h"
#include "platform/window_checks.h"
#include "tests/support/test_support.h"

namespace {

using kit::PixelLayout;

TEST(DriverAcceptable, InvisibleDriversOnlyWhenAskedForByName) {
  struct Case {
    const char* driver;
    bool requested;
    bool accepted;
  };
  const Case cases[] = {
      {"x11", false, true},      {"wayland", false, true},  {"offscreen", false, false},
      {"offscreen", true, true}, {"dummy", false, false},   {"dummy", true, true},
      {"evdev", false, false},   {nullptr, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kit::DriverAcceptable(c.driver, c.requested), c.accepted)
        << (c.driver ? c.driver : "(none)") << " requested=" << c.requested;
  }
}

TEST(LayoutForFormat, AcceptsXrgbAnd565Only) {
  struct Case {
    Uint32 format;
    bool ok;
    PixelLayout layout;
  };
  const Case cases[] = {
      {SDL_PIXELFORMAT_RGB888, true, PixelLayout::kXrgb8888},  // SDL counts it as 24 bits
      {SDL_PIXELFORMAT_ARGB8888, true, PixelLayout::kXrgb8888},
      {SDL_PIXELFORMAT_RGB565, true, PixelLayout::kRgb565},
      {SDL_PIXELFORMAT_RGB24, false, {}},
      {SDL_PIXELFORMAT_RGB555, false, {}},
      {SDL_PIXELFORMAT_INDEX8, false, {}},
  };
  for (const Case& c : cases) {
    PixelLayout layout = PixelLayout::kRgb565;
    EXPECT_EQ(kit::LayoutForFormat(c.format, &layout), c.ok) << SDL_GetPixelFormatName(c.format);
    if (c.ok) {
      EXPECT_EQ(layout, c.layout) << SDL_GetPixelFormatName(c.format);
    }
  }
}

TEST(DesktopModeUsable, SizeAndDepthRules) {
  struct Case {
    int w, h, bytes, start_bytes;
    bool usable;
  };
  const Case cases[] = {
      {640, 480, 4, 4, true},  {1920, 1080, 2, 4, true}, {639, 480, 4, 4, false}, {640, 479, 4, 4, false},
      {1024, 768, 3, 4, false}, {1024, 768, 1, 4, false}, {1024, 768, 1, 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kit::DesktopModeUsable(c.w, c.h, c.bytes, c.start_bytes), c.usable)
        << c.w << "x" << c.h << " " << c.bytes << " bytes from " << c.start_bytes;
  }
}

TEST(PackColor, BothLayoutsSetUnusedBits) {
  struct Case {
    PixelLayout layout;
    int r, g, b;
    std::uint32_t value;
  };
  const Case cases[] = {
      {PixelLayout::kXrgb8888, 255, 0, 0, 0xFFFF0000u}, {PixelLayout::kXrgb8888, 0, 0, 0, 0xFF000000u},
      {PixelLayout::kXrgb8888, 1, 2, 3, 0xFF010203u},   {PixelLayout::kXrgb8888, 255, 255, 255, 0xFFFFFFFFu},
      {PixelLayout::kRgb565, 255, 0, 0, 0xF800u},       {PixelLayout::kRgb565, 0, 255, 0, 0x07E0u},
      {PixelLayout::kRgb565, 0, 0, 255, 0x001Fu},       {PixelLayout::kRgb565, 7, 3, 7, 0x0000u},
      {PixelLayout::kRgb565, 8, 4, 8, 0x0821u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kit::PackColor(c.layout, c.r, c.g, c.b), c.value) << c.r << "," << c.g << "," << c.b;
  }
}

TEST(InstanceLockPath, UsesAPrivateRuntimeDirPerDisplay) {
  testing_support::TempDir runtime;
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
  EXPECT_EQ(kit::InstanceLockPathFor(runtime.path().c_str(), ":12.0", "/unused"),
            runtime.path().string() + "/ActionDemo_12.0.lock");
  EXPECT_NE(kit::InstanceLockPathFor(runtime.path().c_str(), ":1", "/unused"),
            kit::InstanceLockPathFor(runtime.path().c_str(), ":2", "/unused"));
}

TEST(InstanceLockPath, FallsBackToAFolderOfOurOwnWhenRuntimeDirIsShared) {
  testing_support::TempDir shared;
  ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);  // like /tmp
  testing_support::TempDir tmp_root;
  const std::string expected_dir = tmp_root.path().string() + "/ActionDemo-" + std::to_string(::geteuid());
  EXPECT_EQ(kit::InstanceLockPathFor(shared.path().c_str(), ":0", tmp_root.path().string()),
            expected_dir + "/ActionDemo_0.lock");
  struct stat info {};
  ASSERT_EQ(::lstat(expected_dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(kit::InstanceLockPathFor(nullptr, ":0", tmp_root.path().string()), expected_dir + "/ActionDemo_0.lock");
}

TEST(InstanceLockPath, RefusesAFallbackFolderSomeoneElseCouldWrite) {
  testing_support::TempDir tmp_root;
  const std::string planted = tmp_root.path().string() + "/ActionDemo-" + std::to_string(::geteuid());
  // A planted link to a world-writable folder must not be used.
  testing_support::TempDir elsewhere;
  ASSERT_EQ(::chmod(elsewhere.path().c_str(), 0777), 0);
  std::filesystem::create_directory_symlink(elsewhere.path(), planted);
  EXPECT_EQ(kit::InstanceLockPathFor(nullptr, ":0", tmp_root.path().string()), "");
  std::filesystem::remove(planted);
  // So must a real folder that others may write into.
  ASSERT_EQ(::mkdir(planted.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(planted.c_str(), 0777), 0);
  EXPECT_EQ(kit::InstanceLockPathFor(nullptr, ":0", tmp_root.path().string()), "");
}

}  // namespace
