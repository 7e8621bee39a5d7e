// LoadImageTiles and the handle table, without a window: the tile cut,
// handles, failures that store nothing, reloading and releasing.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "core/app_log.h"
#include "platform/kit_internal.h"
#include "pictures/picture_table.h"
#include <actionkit.h>
#include "tests/support/test_support.h"
#include "tests/support/picture_test_files.h"

namespace {

namespace fs = std::filesystem;
using kit::PixelLayout;
using picture_test::Rgba;
using picture_test::RgbaImage;
using testing_support::TempDir;

// Writes small pictures into a temporary folder, loads them with LoadImageTiles and checks what
// came of it through the handle table, the log file and the count of tracked bytes. These three
// are shared by the whole process, so the fixture empties the table and notes the byte count
// before a test, then empties it again and compares, which makes each fixture test a leak check
// too. The cut arithmetic is tested apart, by calling CutTiles directly with no files.
// ExpectTileIs ties the two halves together: it compares a stored tile, pixel by pixel, with the
// rectangle of the source image it was cut from.
class PictureTable : public ::testing::Test {
 protected:
  // The release comes before the count is taken: pictures still loaded from elsewhere would
  // otherwise raise the baseline, and the release in TearDown would then end below it and fail the
  // comparison.
  void SetUp() override {
    kit::ReleasePictures();
    held_before_ = kit::TrackedBytesHeld();
    ASSERT_TRUE(kit::LogStart(dir_.path().string()));
  }
  // A test may end with pictures still loaded, so they are released before the count is compared.
  // The log is stopped while dir_, which holds its file, still exists, as members are destroyed
  // only after TearDown.
  void TearDown() override {
    kit::LogStop();
    kit::ReleasePictures();
    EXPECT_EQ(kit::TrackedBytesHeld(), held_before_) << "pictures left memory behind";
  }
  // Reads the whole file anew at each call. The text grows over a test, so a loop that wants only
  // its own case's lines notes the size first and takes the rest with substr.
  std::string Log() { return testing_support::ReadFile(dir_ / "AppLog.txt"); }
  std::string Path(const char* name) { return (dir_ / name).string(); }

  // The packed pixel of a tile, in its layout.
  static std::uint32_t TilePixel(const kit::TileImage& tile, int x, int y) {
    // Starts at zero because a 16-bit pixel fills only two of the four bytes; the other two must
    // be zero for the value to equal what PackColor returns.
    std::uint32_t v = 0;
    std::memcpy(&v, tile.PixelRow(tile.pixels, y) + x * kit::BytesPerPixel(tile.layout), kit::BytesPerPixel(tile.layout));
    return v;
  }
  // (x0, y0) is the tile's top left corner within the image. The size is asserted before the loops
  // so that they cannot read past a tile that came out too small. A failed ASSERT returns from
  // this helper only, at the first wrong pixel, and the calling test goes on.
  static void ExpectTileIs(const kit::TileImage& tile, const RgbaImage& image, int x0, int y0, int w, int h) {
    ASSERT_EQ(tile.width, w);
    ASSERT_EQ(tile.height, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const Rgba p = image.At(x0 + x, y0 + y);
        // The unused bits are compared too: PackColor gives 0xFF010203 for 1, 2, 3 in kXrgb8888,
        // so the top byte of a stored pixel must be 0xFF. Alpha takes no part.
        ASSERT_EQ(TilePixel(tile, x, y), kit::PackColor(tile.layout, p.r, p.g, p.b)) << x << "," << y;
      }
    }
  }

  TempDir dir_;
  // A baseline rather than zero, so that tracked memory held before the test began does not count
  // as a leak.
  std::size_t held_before_ = 0;
};

struct CutCase {
  // Becomes the last part of the test's name, so it must be unique among the cases and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  int count, across, down, width, height;
  std::vector<kit::TileRect> tiles;  // empty: the cut must fail
};

class TileCut : public ::testing::TestWithParam<CutCase> {};

// Cuts of a 10 x 6 picture.
TEST_P(TileCut, OfATenBySixPicture) {
  const CutCase& c = GetParam();
  std::vector<kit::TileRect> tiles;
  std::string why;
  const bool ok = kit::CutTiles(10, 6, c.count, c.across, c.down, c.width, c.height, &tiles, &why);
  // The expected result is read from the expected tiles: a case that lists none must be refused,
  // so there is no separate flag to keep in step.
  EXPECT_EQ(ok, !c.tiles.empty()) << why;
  if (ok) {
    EXPECT_EQ(tiles, c.tiles);
  } else {
    // A refusal must give its reason, since LoadImageTiles puts that text in the log after the
    // file's name.
    EXPECT_FALSE(why.empty());
  }
}

// Tiles run left to right, then down, and are shortened at the picture's edges. In
// grid_cut_at_edges the second starts at x = 6 and keeps 10 - 6 = 4 columns; the third starts the
// next row at y = 4 and keeps 6 - 4 = 2 rows. A tile with nothing left fails the whole cut: in
// tile_past_the_right_edge the second would start at x = 10. In grid_overflowing_int, across times
// down does not fit an int, and the cut must still be refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, TileCut,
    ::testing::Values(CutCase{"smaller_tile_is_the_top_left", 1, 1, 1, 4, 4, {{0, 0, 4, 4}}},
                      CutCase{"exact_size", 1, 1, 1, 10, 6, {{0, 0, 10, 6}}},
                      CutCase{"larger_tile_is_cut_back", 1, 1, 1, 640, 480, {{0, 0, 10, 6}}},
                      CutCase{"grid_cut_at_edges", 3, 2, 2, 6, 4, {{0, 0, 6, 4}, {6, 0, 4, 4}, {0, 4, 6, 2}}},
                      CutCase{"row_of_three", 3, 3, 1, 3, 6, {{0, 0, 3, 6}, {3, 0, 3, 6}, {6, 0, 3, 6}}},
                      CutCase{"tile_past_the_right_edge", 2, 2, 1, 10, 6, {}},
                      CutCase{"tile_past_the_bottom", 2, 1, 2, 10, 6, {}},
                      CutCase{"count_zero", 0, 1, 1, 4, 4, {}},
                      CutCase{"count_above_grid", 5, 2, 2, 2, 2, {}},
                      CutCase{"across_zero", 1, 0, 1, 4, 4, {}},
                      CutCase{"down_negative", 1, 1, -1, 4, 4, {}},
                      CutCase{"width_zero", 1, 1, 1, 0, 4, {}},
                      CutCase{"height_negative", 1, 1, 1, 4, -4, {}},
                      CutCase{"grid_overflowing_int", INT_MAX, INT_MAX, INT_MAX, 1, 1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The records of one cut's tiles are held to the decoded picture's memory
// limit: a picture cut into millions of tiny tiles is refused, any picture
// that loads at all still loads as one tile or in tiles of a fair size.
TEST(TileCutMemory, TilesStayWithinThePictureLimit) {
  // The largest picture here, 32768 x 2048, is 67,108,864 pixels, exactly 256 MiB at four bytes
  // each, so the first two cases also guard the edge of the limit. Its 64x64 grid has 512 * 32 =
  // 16384 tiles. A megapixel in single pixels makes 1 << 20 tiles, which pass 256 MiB as soon as
  // each counts for more than 256 bytes.
  const struct {
    const char* what;
    int picture_width, picture_height, count, across, down, width, height;
    bool ok;
  } cases[] = {
      {"largest picture as one tile", 32768, 2048, 1, 1, 1, 32768, 2048, true},
      {"largest picture in 64x64 tiles", 32768, 2048, 16384, 512, 32, 64, 64, true},
      {"a megapixel in single pixels", 1024, 1024, 1 << 20, 1024, 1024, 1, 1, false},
      {"largest picture in single pixels", 32768, 2048, 32768 * 2048, 32768, 2048, 1, 1, false},
  };
  for (const auto& c : cases) {
    std::vector<kit::TileRect> tiles;
    std::string why;
    EXPECT_EQ(kit::CutTiles(c.picture_width, c.picture_height, c.count, c.across, c.down, c.width, c.height, &tiles,
                            &why),
              c.ok)
        << c.what;
    if (!c.ok) {
      // The grids cover their pictures exactly, so memory is the only valid reason to refuse them;
      // looking for the unit tells this refusal from one about the tile's position or size.
      EXPECT_NE(why.find("MiB"), std::string::npos) << c.what << ": " << why;
    }
  }
}

TEST_F(PictureTable, ACutIntoTooManyTilesIsRefusedAndLogged) {
  ASSERT_TRUE(picture_test::WriteBmp(Path("mega.bmp"), picture_test::Gradient(1024, 1024)));
  // Handles are positive, so a -7 still in place shows that nothing was written. The array has
  // room for the full count, so a load that succeeded by mistake would fail the test without
  // writing out of bounds.
  std::vector<ImageHandle> handles(1 << 20, -7);
  EXPECT_EQ(LoadImageTiles(Path("mega.bmp").c_str(), 1 << 20, 1024, 1024, 1, 1, handles.data()), -1);
  EXPECT_EQ(handles[0], -7);
  EXPECT_EQ(kit::LoadedTileCount(), 0u);
  EXPECT_NE(Log().find("mega.bmp: the tiles cannot be cut: the tiles would need more than 256 MiB"), std::string::npos)
      << Log();
}

TEST_F(PictureTable, StoresPositiveHandlesInOrderForEachTile) {
  const RgbaImage image = picture_test::Gradient(10, 6);
  ASSERT_TRUE(picture_test::WriteBmp(Path("grid.bmp"), image));
  ImageHandle handles[3] = {-1, -1, -1};
  // Three tiles are taken from a grid of four places, so the count, not the grid, decides how many
  // handles are written; the array has room for no more.
  ASSERT_EQ(LoadImageTiles(Path("grid.bmp").c_str(), 3, 2, 2, 6, 4, handles), 0);
  EXPECT_GT(handles[0], 0);
  EXPECT_LT(handles[0], handles[1]);
  EXPECT_LT(handles[1], handles[2]);
  const kit::TileRect rects[] = {{0, 0, 6, 4}, {6, 0, 4, 4}, {0, 4, 6, 2}};
  for (int i = 0; i < 3; ++i) {
    const kit::TileImage* tile = kit::FindTile(handles[i], PixelLayout::kXrgb8888);
    ASSERT_NE(tile, nullptr);
    ExpectTileIs(*tile, image, rects[i].x, rects[i].y, rects[i].width, rects[i].height);
  }
  EXPECT_EQ(kit::LoadedTileCount(), 3u);
  // A good load logs nothing, not even that the picture has no companion file beside it.
  EXPECT_EQ(Log(), "");
}

// A second load gets new handles; nothing is shared or reused.
TEST_F(PictureTable, HandlesAreNeverReused) {
  ASSERT_TRUE(picture_test::WriteBmp(Path("a.bmp"), picture_test::Gradient(4, 4)));
  ImageHandle first = -1, second = -1;
  ASSERT_EQ(LoadImageTiles(Path("a.bmp").c_str(), 1, 1, 1, 4, 4, &first), 0);
  kit::ReleasePictures();
  EXPECT_EQ(kit::FindTile(first, PixelLayout::kXrgb8888), nullptr);
  ASSERT_EQ(LoadImageTiles(Path("a.bmp").c_str(), 1, 1, 1, 4, 4, &second), 0);
  EXPECT_NE(first, second);
  // Asked again now that the table holds a new tile: the old handle must not lead to it, even if
  // the tile took the place of the released one.
  EXPECT_EQ(kit::FindTile(first, PixelLayout::kXrgb8888), nullptr);
}

TEST_F(PictureTable, FailuresReturnMinusOneLogTheFileAndStoreNoHandle) {
  ASSERT_TRUE(picture_test::WriteBmp(Path("ok.bmp"), picture_test::Gradient(4, 4)));
  // The file exists and can be opened, so this case is refused for its contents, unlike the
  // missing file.
  testing_support::WriteFile(Path("junk.gif"), "GIF89a and so on");
  const struct {
    const char* what;
    std::string file;
    int count, across, down, width, height;
  } cases[] = {
      {"missing file", Path("none.png"), 1, 1, 1, 4, 4},
      {"unknown format", Path("junk.gif"), 1, 1, 1, 4, 4},
      {"count above the grid", Path("ok.bmp"), 2, 1, 1, 4, 4},
      {"zero width", Path("ok.bmp"), 1, 1, 1, 0, 4},
      {"tile outside the picture", Path("ok.bmp"), 2, 2, 1, 4, 4},
  };
  for (const auto& c : cases) {
    // Two places, because some cases ask for two tiles; the first must stay untouched even where
    // only the second tile is at fault, as with the one starting at x = 4 in a picture 4 wide.
    ImageHandle handles[2] = {-7, -7};
    EXPECT_EQ(LoadImageTiles(c.file.c_str(), c.count, c.across, c.down, c.width, c.height, handles), -1) << c.what;
    EXPECT_EQ(handles[0], -7) << c.what;
    EXPECT_EQ(handles[1], -7) << c.what;
    EXPECT_NE(Log().find(c.file), std::string::npos) << c.what << "\n" << Log();
  }
  EXPECT_EQ(kit::LoadedTileCount(), 0u);
  EXPECT_EQ(LoadImageTiles(nullptr, 1, 1, 1, 4, 4, nullptr), -1);
}

// Only regular files are read. A FIFO would block the open until some
// writer came, and a device could stream forever: each is refused at once
// like an unreadable file, by name, whether it is the picture or its
// companion (which is then left out). A link counts as what it names.
TEST_F(PictureTable, FilesThatAreNotRegularAreRefusedWithoutWaiting) {
  TempDir elsewhere;
  ASSERT_TRUE(picture_test::WriteBmp(elsewhere / "real.bmp", picture_test::Gradient(4, 4)));
  ASSERT_TRUE(picture_test::MakeFifo(elsewhere / "fifo"));
  const auto fifo = [](const fs::path& p) { return picture_test::MakeFifo(p); };
  const auto socket = [](const fs::path& p) { return picture_test::MakeSocketFile(p); };
  // create_symlink throws when it fails, so the true here only fits the signature that the cases
  // share.
  const auto zero_device = [](const fs::path& p) {
    fs::create_symlink("/dev/zero", p);
    return true;
  };
  const auto link_to_fifo = [&](const fs::path& p) {
    fs::create_symlink(elsewhere / "fifo", p);
    return true;
  };
  const auto link_to_file = [&](const fs::path& p) {
    fs::create_symlink(elsewhere / "real.bmp", p);
    return true;
  };
  const struct {
    const char* name;
    bool companion;  // the odd file is p_a.bmp beside a good p.bmp, else p.bmp itself
    std::function<bool(const fs::path&)> make;
    int result;
    bool refused;  // logged as a file that cannot be opened
  } cases[] = {
      {"fifo", false, fifo, -1, true},
      {"fifo as companion", true, fifo, 0, true},
      {"link to a fifo", false, link_to_fifo, -1, true},
      {"link to a fifo as companion", true, link_to_fifo, 0, true},
      {"link to /dev/zero", false, zero_device, -1, true},
      {"link to /dev/zero as companion", true, zero_device, 0, true},
      {"socket", false, socket, -1, true},
      {"socket as companion", true, socket, 0, true},
      {"link to a regular file", false, link_to_file, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Either name may be left from the case before. Removing a link takes away the link and not
    // what it names, so real.bmp and the FIFO in the other folder last through all the cases.
    for (const char* name : {"p.bmp", "p_a.bmp"}) fs::remove(Path(name));
    const fs::path odd = Path(c.companion ? "p_a.bmp" : "p.bmp");
    if (c.companion) {
      ASSERT_TRUE(picture_test::WriteBmp(Path("p.bmp"), picture_test::Gradient(4, 4)));
    }
    ASSERT_TRUE(c.make(odd));
    // The same names are refused in several cases, so only the text added from here on may count
    // for this one.
    const std::size_t log_before = Log().size();
    ImageHandle handle = -7;
    int result = 0;
    {
      // The inner block confines the watchdog to the load, and result is declared outside to
      // outlive it. The FIFO in the other folder is listed as well because the link cases lead
      // there.
      picture_test::FifoWatchdog watchdog({Path("p.bmp"), Path("p_a.bmp"), elsewhere / "fifo"});
      result = LoadImageTiles(Path("p.bmp").c_str(), 1, 1, 1, 4, 4, &handle);
      EXPECT_FALSE(watchdog.fired()) << "the load waited on the file";
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(handle > 0, c.result == 0) << handle;
    if (c.result == 0) {
      const kit::TileImage* tile = kit::FindTile(handle, PixelLayout::kXrgb8888);
      ASSERT_NE(tile, nullptr);
      // The picture itself has no alpha, so a refused companion must leave the tile opaque rather
      // than with a half-made alpha plane.
      EXPECT_FALSE(tile->has_alpha);
    }
    const std::string log = Log().substr(log_before);
    if (c.refused) {
      EXPECT_NE(log.find(odd.string() + " cannot be opened"), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
}

// A file that cannot be opened is named with the system's reason and the
// folder a relative name was taken in, for the picture and its companion
// alike; an absolute name needs no folder.
TEST_F(PictureTable, AFileThatCannotBeOpenedIsLoggedWithTheReasonAndTheFolder) {
  TempDir game;
  const std::string folder = game.path().string();
  ASSERT_TRUE(picture_test::WriteBmp(game / "good.bmp", picture_test::Gradient(4, 4)));
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;  // puts the odd thing at the path
    const char* name;  // as the program passes it
    int result;
    std::string line;
  } cases[] = {
      {"missing", [](const fs::path&) {}, "court.bmp", -1,
       "Picture court.bmp cannot be opened (No such file or directory, in " + folder + ")"},
      {"missing, in a subfolder", [](const fs::path&) {}, "pics/court.bmp", -1,
       "Picture pics/court.bmp cannot be opened (No such file or directory, in " + folder + ")"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "court.bmp", -1,
       "Picture court.bmp cannot be opened (Is a directory, in " + folder + ")"},
      {"a FIFO", [](const fs::path& p) { picture_test::MakeFifo(p); }, "court.bmp", -1,
       "Picture court.bmp cannot be opened (a FIFO, not a plain file, in " + folder + ")"},
      {"a socket", [](const fs::path& p) { picture_test::MakeSocketFile(p); }, "court.bmp", -1,
       "Picture court.bmp cannot be opened (a socket, not a plain file, in " + folder + ")"},
      {"a FIFO as the companion", [](const fs::path& p) { picture_test::MakeFifo(p); }, "good.bmp", 0,
       "Alpha file good_a.bmp cannot be opened (a FIFO, not a plain file, in " + folder +
           "); good.bmp is used without it"},
      {"missing, by an absolute name", [](const fs::path&) {}, nullptr, -1,
       "Picture " + (game / "court.bmp").string() + " cannot be opened (No such file or directory)"},
  };
  // The relative names depend on the working directory, which must stay this folder for the loop
  // and for the permission check after it.
  testing_support::ScopedChdir in(game.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Also removes the empty folder that one case makes under the picture's name, so each case
    // starts from a clean place.
    for (const char* name : {"court.bmp", "good_a.bmp"}) fs::remove(game / name);
    // The label decides where the odd thing is put: a case whose text lacks the word "companion"
    // gets it at court.bmp.
    const bool companion = std::string(c.what).find("companion") != std::string::npos;
    c.make(game / (companion ? "good_a.bmp" : "court.bmp"));
    const std::string name = c.name != nullptr ? c.name : (game / "court.bmp").string();
    ImageHandle handle = -1;
    const std::size_t log_before = Log().size();
    EXPECT_EQ(LoadImageTiles(name.c_str(), 1, 1, 1, 4, 4, &handle), c.result);
    const auto lines = testing_support::LogLines(dir_ / "AppLog.txt");
    // The whole line is compared, so a missing reason or a folder added to an absolute name fails.
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << Log().substr(log_before);
  }
  // Permissions bind only an unprivileged user.
  fs::remove(game / "court.bmp");
  testing_support::WriteFile(game / "court.bmp", "BM");
  ASSERT_EQ(::chmod((game / "court.bmp").c_str(), 0), 0);
  // The load reads in one folder and the log is written in the other, so both are passed along.
  EXPECT_TRUE(testing_support::RunUnprivileged({game.path(), dir_.path()}, [&] {
    ImageHandle handle = -1;
    EXPECT_EQ(LoadImageTiles("court.bmp", 1, 1, 1, 4, 4, &handle), -1);
    const auto lines = testing_support::LogLines(dir_ / "AppLog.txt");
    const std::string line = "Picture court.bmp cannot be opened (Permission denied, in " + folder + ")";
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << Log();
  }));
}

TEST_F(PictureTable, HandlesNamingNoTileAreRefused) {
  ASSERT_TRUE(picture_test::WriteBmp(Path("a.bmp"), picture_test::Gradient(4, 4)));
  ImageHandle handle = -1;
  ASSERT_EQ(LoadImageTiles(Path("a.bmp").c_str(), 1, 1, 1, 4, 4, &handle), 0);
  // Handles start above zero, handle + 1 has not been given out yet, and the two extremes would
  // expose a lookup that does arithmetic on the number before checking its range.
  for (ImageHandle bad : {-1, 0, handle + 1, INT_MAX, INT_MIN}) {
    EXPECT_EQ(kit::FindTile(bad, PixelLayout::kXrgb8888), nullptr) << bad;
  }
  EXPECT_NE(kit::FindTile(handle, PixelLayout::kXrgb8888), nullptr);
}

// A tile asked for in another layout is converted from the kept pixels.
TEST_F(PictureTable, TileFollowsTheLayoutItIsAskedFor) {
  const RgbaImage image = picture_test::Gradient(5, 3);
  ASSERT_TRUE(picture_test::WriteBmp(Path("a.bmp"), image));
  ImageHandle handle = -1;
  ASSERT_EQ(LoadImageTiles(Path("a.bmp").c_str(), 1, 1, 1, 5, 3, &handle), 0);
  // The 16-bit layout comes first on purpose of the check after it: 565 drops low bits (7, 3, 7
  // packs to 0), so a tile converted back from the 565 pixels, not from the kept ones, could not
  // match in kXrgb8888.
  for (PixelLayout layout : {PixelLayout::kRgb565, PixelLayout::kXrgb8888}) {
    const kit::TileImage* tile = kit::FindTile(handle, layout);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->layout, layout);
    ExpectTileIs(*tile, image, 0, 0, 5, 3);
  }
}

TEST_F(PictureTable, ReloadReadsTheFileAgainUnderTheSameHandles) {
  const RgbaImage before = picture_test::Gradient(6, 4);
  RgbaImage after = before;
  // 255 - r never equals r, as 255 is odd, so every pixel changes and old pixels cannot pass for
  // reloaded ones.
  for (Rgba& p : after.pixels) p.r = static_cast<std::uint8_t>(255 - p.r);
  ASSERT_TRUE(picture_test::WriteBmp(Path("p.bmp"), before));
  ImageHandle handles[2] = {-1, -1};
  {
    // The working directory is changed for the load alone, so the reloads below run from another
    // one.
    testing_support::ScopedChdir in(dir_.path());
    ASSERT_EQ(LoadImageTiles("p.bmp", 2, 2, 1, 3, 4, handles), 0);
  }
  ASSERT_TRUE(picture_test::WriteBmp(Path("p.bmp"), after));
  kit::ReloadPictures();  // from another working directory: the file was resolved when loaded
  ExpectTileIs(*kit::FindTile(handles[0], PixelLayout::kXrgb8888), after, 0, 0, 3, 4);
  ExpectTileIs(*kit::FindTile(handles[1], PixelLayout::kXrgb8888), after, 3, 0, 3, 4);
  EXPECT_EQ(Log(), "");

  // The file gone: the handles stay valid with the pixels last loaded.
  fs::remove(Path("p.bmp"));
  kit::ReloadPictures();
  ExpectTileIs(*kit::FindTile(handles[1], PixelLayout::kXrgb8888), after, 3, 0, 3, 4);
  // The log was empty just before the file was removed, so the name can come only from the reload
  // that failed.
  EXPECT_NE(Log().find("p.bmp"), std::string::npos);
}

TEST_F(PictureTable, ReleaseFreesEveryTrackedBlock) {
  ASSERT_TRUE(picture_test::WriteRgbaPng(Path("a.png"), picture_test::Gradient(30, 20, true)));
  ImageHandle handles[4];
  ASSERT_EQ(LoadImageTiles(Path("a.png").c_str(), 4, 2, 2, 15, 10, handles), 0);
  // Four tiles of 15 x 10 cover the picture, so their pixels alone take 30 * 20 * 4 = 2400 bytes.
  // Without this check, the return to the baseline below would also pass if picture memory were
  // not tracked at all.
  EXPECT_GT(kit::TrackedBytesHeld(), held_before_ + 30 * 20 * 4);
  kit::ReleasePictures();
  EXPECT_EQ(kit::TrackedBytesHeld(), held_before_);
  EXPECT_EQ(kit::LoadedTileCount(), 0u);
}

}  // namespace
