// Pictures and drawing through the kit's public operations on SDL's
// offscreen driver: the game's three pictures drawn as one frame, invalid
// handles, reloading on a display reset, and release at shut-down.
#include <SDL.h>

#include <cstring>

#include <gtest/gtest.h>

#include "platform/kit_internal.h"
#include "pictures/picture_table.h"
#include <actionkit.h>
#include "tests/support/kit_test_hooks.h"
#include "tests/support/test_support.h"
#include "tests/support/picture_test_files.h"

namespace {

using picture_test::Rgba;
using picture_test::RgbaImage;
using testing_support::ReadFile;
using testing_support::ScopedChdir;
using testing_support::ScopedEnv;
using testing_support::TempDir;

RgbaImage Flat(int w, int h, Rgba c) { return RgbaImage{w, h, std::vector<Rgba>(static_cast<std::size_t>(w) * h, c)}; }

class PictureDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(InitPlatform(), 0);
    kit::SetPresentPacing(false);
    ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
  }
  void TearDown() override { EndPlatform(); }

  std::uint32_t At(int x, int y) const {
    const kit::Surface* back = kit::BackBuffer();
    if (back->layout == kit::PixelLayout::kXrgb8888) return back->Row<std::uint32_t>(y)[x] & 0xFFFFFF;
    return back->Row<std::uint16_t>(y)[x];
  }
  std::uint32_t Color(int r, int g, int b) const {
    const std::uint32_t c = MakeColor(r, g, b);
    return kit::ScreenLayout() == kit::PixelLayout::kXrgb8888 ? c & 0xFFFFFF : c;
  }

  TempDir work_;
  TempDir runtime_;
  ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
  ScopedEnv driver_{"SDL_VIDEODRIVER", "offscreen"};
  ScopedChdir cwd_{work_.path()};
};

// The game's frame: background, shadow, player with alpha (its left half
// transparent, a half-transparent band, the rest opaque), red square.
TEST_F(PictureDraw, DrawsTheGamesFrame) {
  ASSERT_TRUE(picture_test::WriteBmp(work_ / "haikei_white.bmp", Flat(640, 480, Rgba{250, 250, 250, 255})));
  ASSERT_TRUE(picture_test::WriteBmp(work_ / "kage.bmp", Flat(320, 120, Rgba{40, 40, 40, 255})));
  RgbaImage player = Flat(320, 240, Rgba{0, 100, 200, 255});
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 160; ++x) player.pixels[y * 320 + x].a = 0;
    for (int x = 160; x < 170; ++x) player.pixels[y * 320 + x].a = 128;
  }
  ASSERT_TRUE(picture_test::WriteRgbaPng(work_ / "jiki.png", player));

  ImageHandle jiki = -1, haikei = -1, kage = -1;
  ASSERT_EQ(LoadImageTiles("jiki.png", 1, 1, 1, 320, 240, &jiki), 0);
  ASSERT_EQ(LoadImageTiles("haikei_white.bmp", 1, 1, 1, 640, 480, &haikei), 0);
  ASSERT_EQ(LoadImageTiles("kage.bmp", 1, 1, 1, 320, 120, &kage), 0);

  ASSERT_EQ(ClearDrawTarget(), 0);
  EXPECT_EQ(At(320, 240), 0u);
  EXPECT_EQ(DrawImage(0, 0, haikei, 0), 0);
  EXPECT_EQ(DrawImage(160, 320, kage, 0), 0);  // rows 320..439
  EXPECT_EQ(DrawImage(160, 300, jiki, 1), 0);  // rows 300..539, cut at 480
  EXPECT_EQ(DrawRect(274, 270, 224, 220, MakeColor(255, 0, 0), 1), 0);  // swapped corners

  EXPECT_EQ(At(5, 5), Color(250, 250, 250));       // background only
  EXPECT_EQ(At(200, 410), Color(40, 40, 40));      // shadow under the player's transparent half
  EXPECT_EQ(At(400, 300), Color(0, 100, 200));     // player, opaque
  EXPECT_EQ(At(400, 479), Color(0, 100, 200));     // player clipped at the bottom edge
  EXPECT_EQ(At(224, 220), Color(255, 0, 0));       // the square's first pixel
  EXPECT_EQ(At(273, 269), Color(255, 0, 0));       // and its last
  EXPECT_EQ(At(274, 269), Color(250, 250, 250));   // x2 itself is not filled
  if (kit::ScreenLayout() == kit::PixelLayout::kXrgb8888) {
    const std::uint32_t mixed = At(325, 460);  // half player, half background
    EXPECT_NEAR(int((mixed >> 16) & 255), (0 + 250) / 2, 1);
    EXPECT_NEAR(int((mixed >> 8) & 255), (100 + 250) / 2, 1);
    EXPECT_NEAR(int(mixed & 255), (200 + 250) / 2, 1);
  }
}

TEST_F(PictureDraw, HandlesNamingNoTileDrawNothing) {
  ASSERT_TRUE(picture_test::WriteBmp(work_ / "a.bmp", Flat(8, 8, Rgba{9, 200, 9, 255})));
  ImageHandle handle = -1;
  ASSERT_EQ(LoadImageTiles("a.bmp", 1, 1, 1, 8, 8, &handle), 0);
  ImageHandle missing = -1;
  EXPECT_EQ(LoadImageTiles("missing.png", 1, 1, 1, 8, 8, &missing), -1);
  EXPECT_EQ(missing, -1);
  ASSERT_EQ(ClearDrawTarget(), 0);
  for (ImageHandle bad : {-1, 0, missing, handle + 100}) {
    EXPECT_EQ(DrawImage(0, 0, bad, 0), -1) << bad;
    EXPECT_EQ(DrawImage(0, 0, bad, 1), -1) << bad;
  }
  EXPECT_EQ(At(0, 0), 0u);
  EXPECT_EQ(DrawImage(0, 0, handle, 0), 0);
  EXPECT_EQ(At(0, 0), Color(9, 200, 9));
  EXPECT_TRUE(testing_support::LogContains(work_ / "AppLog.txt", "missing.png"));
}

// SDL's "render targets reset" is the drawing surfaces being lost: the kit
// reloads every picture from its file, under the same handles.
TEST_F(PictureDraw, DisplayResetReloadsPicturesFromTheirFiles) {
  ASSERT_TRUE(picture_test::WriteBmp(work_ / "a.bmp", Flat(8, 8, Rgba{9, 200, 9, 255})));
  ImageHandle handle = -1;
  ASSERT_EQ(LoadImageTiles("a.bmp", 1, 1, 1, 8, 8, &handle), 0);
  ASSERT_TRUE(picture_test::WriteBmp(work_ / "a.bmp", Flat(8, 8, Rgba{200, 9, 9, 255})));
  SDL_Event reset{};
  reset.type = SDL_RENDER_TARGETS_RESET;
  ASSERT_EQ(SDL_PushEvent(&reset), 1);
  ASSERT_EQ(ProcessMessage(), 0);
  EXPECT_EQ(DrawImage(3, 3, handle, 1), 0);
  EXPECT_EQ(At(3, 3), Color(200, 9, 9));
}

TEST_F(PictureDraw, ShutDownReleasesEveryPicture) {
  ASSERT_TRUE(picture_test::WriteRgbaPng(work_ / "a.png", picture_test::Gradient(30, 20, true)));
  ImageHandle handle = -1;
  ASSERT_EQ(LoadImageTiles("a.png", 1, 1, 1, 30, 20, &handle), 0);
  EXPECT_EQ(EndPlatform(), 0);
  EXPECT_EQ(kit::FindTile(handle, kit::PixelLayout::kXrgb8888), nullptr);
  const std::string log = ReadFile(work_ / "AppLog.txt");
  ASSERT_NE(log.find("Alloc memory dump"), std::string::npos);
  EXPECT_EQ(log.find("picture_"), std::string::npos) << log;
}

}  // namespace
