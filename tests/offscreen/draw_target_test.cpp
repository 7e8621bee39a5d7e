// The draw targets through the public operations: a cleared back buffer is
// black wherever nothing was drawn since, whether or not a picture then
// covered it, and the back buffer keeps its content across target changes;
// drawing on the window reaches the screen by the next ProcessMessage and
// a repaint keeps it; pictures reloaded in the middle of a frame leave
// nothing of their old pixels.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include <actionkit.h>
#include "platform/kit_internal.h"
#include "tests/support/kit_test_hooks.h"
#include "tests/support/picture_test_files.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

std::uint32_t At(int x, int y) { return kit::BackBuffer()->Row<std::uint32_t>(y)[x] & 0xFFFFFF; }

class DrawTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(SourceDir() / "assets" / "haikei_white.bmp", work_ / "haikei_white.bmp");
    ASSERT_EQ(InitPlatform(), 0);
    ASSERT_EQ(LoadImageTiles("haikei_white.bmp", 1, 1, 1, 640, 480, &background_), 0);
    ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
    kit::SetPresentPacing(false);
  }
  void TearDown() override {
    kit::SetPresentPacing(true);
    EndPlatform();
  }
  void FillWhite() { ASSERT_EQ(DrawRect(0, 0, 640, 480, MakeColor(255, 255, 255), 1), 0); }

  TempDir work_;
  ScopedChdir cwd_{work_.path()};
  ImageHandle background_ = -1;
};

TEST_F(DrawTargets, ClearThenPartialDrawingLeavesTheRestBlack) {
  FillWhite();
  ASSERT_EQ(PresentFrame(), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawRect(10, 10, 20, 20, MakeColor(255, 0, 0), 1), 0);
  EXPECT_EQ(At(15, 15), 0xFF0000u);
  EXPECT_EQ(At(0, 0), 0u);
  EXPECT_EQ(At(639, 479), 0u);
  // A picture placed so it leaves a strip uncovered does not hide the clear.
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawImage(1, 0, background_, 0), 0);
  EXPECT_EQ(At(0, 240), 0u);
  EXPECT_NE(At(1, 240), 0u);
}

TEST_F(DrawTargets, ClearThenACoveringPictureShowsThePicture) {
  FillWhite();
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawImage(0, 0, background_, 0), 0);
  const std::uint32_t top_left = At(0, 0), bottom_right = At(639, 479);
  // The same picture drawn over a black buffer gives the same pixels.
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawRect(0, 0, 1, 1, MakeColor(0, 0, 0), 1), 0);  // forces the clear
  ASSERT_EQ(DrawImage(0, 0, background_, 0), 0);
  EXPECT_EQ(At(0, 0), top_left);
  EXPECT_EQ(At(639, 479), bottom_right);
  EXPECT_NE(top_left, 0xFFFFFFu);
}

TEST_F(DrawTargets, ClearIsSeenByPresentation) {
  FillWhite();
  ASSERT_EQ(ClearDrawTarget(), 0);
  std::uint32_t seen = 0xDEADBEEF;
  kit::SetFrameObserver([&](const kit::Surface& frame) { seen = frame.Row<std::uint32_t>(100)[100] & 0xFFFFFF; });
  ASSERT_EQ(PresentFrame(), 0);
  kit::SetFrameObserver({});
  EXPECT_EQ(seen, 0u);
}

TEST_F(DrawTargets, BackBufferKeepsItsContentWhileTheScreenIsTheTarget) {
  FillWhite();
  ASSERT_EQ(SetDrawTarget(kDrawTargetFrontBuffer), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);  // clears the screen, not the back buffer
  ASSERT_EQ(DrawRect(0, 0, 640, 480, MakeColor(0, 0, 255), 1), 0);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
  EXPECT_EQ(At(320, 240), 0xFFFFFFu);
}

// Drawing on the window itself reaches the screen by the next
// ProcessMessage, and a repaint shows it again: SDL's offscreen driver
// writes each update of the window to a picture file when asked to.
TEST_F(DrawTargets, DrawingOnTheWindowIsShownByTheNextPassAndARepaintKeepsIt) {
  FillWhite();
  ASSERT_EQ(PresentFrame(), 0);
  ScopedEnv save_frames("SDL_VIDEO_OFFSCREEN_SAVE_FRAMES", "1");
  // The window as the last update left it: the pixel at (x, y) as 0xRRGGBB.
  const auto shown = [&](int x, int y) -> std::uint32_t {
    std::vector<std::filesystem::path> frames;
    for (const auto& entry : std::filesystem::directory_iterator(work_.path())) {
      if (entry.path().filename().string().starts_with("SDL_window")) frames.push_back(entry.path());
    }
    if (frames.empty()) return 0xDEADBEEF;
    std::sort(frames.begin(), frames.end());
    SDL_Surface* frame = SDL_LoadBMP(frames.back().string().c_str());
    if (frame == nullptr) return 0xDEADBEEF;
    Uint8 r = 0, g = 0, b = 0;
    Uint32 pixel = 0;
    std::memcpy(&pixel, static_cast<std::uint8_t*>(frame->pixels) + y * frame->pitch + x * frame->format->BytesPerPixel,
                frame->format->BytesPerPixel);
    SDL_GetRGB(pixel, frame->format, &r, &g, &b);
    SDL_FreeSurface(frame);
    return static_cast<std::uint32_t>(r) << 16 | g << 8 | b;
  };
  ASSERT_EQ(SetDrawTarget(kDrawTargetFrontBuffer), 0);
  ASSERT_EQ(DrawRect(100, 100, 200, 150, MakeColor(255, 0, 0), 1), 0);
  ASSERT_EQ(ProcessMessage(), 0);
  EXPECT_EQ(shown(150, 125), 0xFF0000u);
  EXPECT_EQ(shown(300, 300), 0xFFFFFFu);
  SDL_Event exposed{};
  exposed.type = SDL_WINDOWEVENT;
  exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
  exposed.window.windowID = SDL_GetWindowID(kit::Window());
  ASSERT_EQ(SDL_PushEvent(&exposed), 1);
  ASSERT_EQ(ProcessMessage(), 0);
  EXPECT_EQ(shown(150, 125), 0xFF0000u) << "the repaint lost it";
  EXPECT_EQ(shown(300, 300), 0xFFFFFFu);
}

// Pictures reloaded in the middle of a frame (a display reset) draw with
// their new pixels from then on, also where the frame's drawing before the
// reload was worked out from the old ones: a shadow of the ground's colour
// (but for a dark band) over the ground, the ground then reloaded in
// another colour, and the shadow stepping away: its old place shows the
// new ground, on that frame and every later one.
TEST_F(DrawTargets, PicturesReloadedInTheMiddleOfAFrameLeaveNothingOfTheOldOnes) {
  using picture_test::Rgba;
  using picture_test::RgbaImage;
  const auto flat = [](int w, int h, Rgba c) {
    return RgbaImage{w, h, std::vector<Rgba>(static_cast<std::size_t>(w) * h, c)};
  };
  const Rgba ground{200, 210, 220, 255};
  RgbaImage shadow = flat(100, 60, ground);
  for (int y = 20; y < 30; ++y) {
    for (int x = 10; x < 90; ++x) shadow.pixels[static_cast<std::size_t>(y) * 100 + x] = Rgba{30, 30, 30, 255};
  }
  ASSERT_TRUE(picture_test::WriteBmp(work_ / "ground.bmp", flat(640, 480, ground)));
  ASSERT_TRUE(picture_test::WriteBmp(work_ / "shadow.bmp", shadow));
  ImageHandle ground_handle = -1, shadow_handle = -1;
  ASSERT_EQ(LoadImageTiles("ground.bmp", 1, 1, 1, 640, 480, &ground_handle), 0);
  ASSERT_EQ(LoadImageTiles("shadow.bmp", 1, 1, 1, 100, 60, &shadow_handle), 0);
  const auto draw = [&](int shadow_x) {
    ASSERT_EQ(ClearDrawTarget(), 0);
    ASSERT_EQ(DrawImage(0, 0, ground_handle, 0), 0);
    ASSERT_EQ(DrawImage(shadow_x, 200, shadow_handle, 0), 0);
  };
  draw(100);
  ASSERT_EQ(PresentFrame(), 0);
  draw(100);
  ASSERT_TRUE(picture_test::WriteBmp(work_ / "ground.bmp", flat(640, 480, Rgba{0, 0, 255, 255})));
  SDL_Event reset{};
  reset.type = SDL_RENDER_TARGETS_RESET;
  ASSERT_EQ(SDL_PushEvent(&reset), 1);
  ASSERT_EQ(ProcessMessage(), 0);
  ASSERT_EQ(PresentFrame(), 0);
  for (int frame = 0; frame < 3; ++frame) {
    draw(300);
    ASSERT_EQ(PresentFrame(), 0);
    const kit::Surface* back = kit::BackBufferToRead();
    ASSERT_NE(back, nullptr);
    int stale = 0;
    for (int y = 200; y < 260; ++y) {
      for (int x = 100; x < 200; ++x) stale += (back->Row<std::uint32_t>(y)[x] & 0xFFFFFF) != 0x0000FFu;
    }
    EXPECT_EQ(stale, 0) << "frame " << frame << ": pixels of the shadow's old place not showing the new ground";
  }
}

}  // namespace
