// Picture decoding: the BMP and PNG test suites, generated PNGs of every
// colour type and depth, format recognition, size limits and the companion
// alpha file.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <zlib.h>

#include "pictures/picture_decode.h"
#include "tests/support/test_support.h"
#include "tests/support/picture_test_files.h"

namespace {

namespace fs = std::filesystem;
using picture_test::Rgba;
using picture_test::RgbaImage;
using testing_support::TempDir;

// The result of one decode attempt, with verdict, reason and pixels together so that a test can
// print the reason when the verdict is not the expected one. The verdict starts as false, so
// leaving a helper early counts as a refusal.
struct Decoded {
  bool ok = false;
  std::string why;
  kit::DecodedPicture picture;
};

Decoded DecodeFile(const fs::path& path) {
  Decoded d;
  kit::FileStream stream;
  // A file that cannot be opened never reaches the decoder; it gets a reason of its own so that
  // the failure message tells the two cases apart.
  if (stream.Open(path.string().c_str()) != kit::FileStream::OpenResult::kOpened) {
    d.why = "cannot open";
    return d;
  }
  d.ok = kit::DecodePicture(stream, &d.picture, &d.why);
  return d;
}

Decoded DecodeBytes(const std::string& bytes) {
  Decoded d;
  // Pointer and length are passed separately, so zero bytes inside the data do not end it early.
  kit::MemoryStream stream(bytes.data(), bytes.size());
  d.ok = kit::DecodePicture(stream, &d.picture, &d.why);
  return d;
}

// Reads four bytes in the order red, green, blue, alpha. There is no range check here, so callers
// compare the picture's size with their own bounds first.
Rgba PixelOf(const kit::DecodedPicture& p, int x, int y) {
  const std::uint8_t* q = p.Pixel(x, y);
  return Rgba{q[0], q[1], q[2], q[3]};
}

// Number of pixels of `p` that differ from `ref` by more than `tolerance`
// in some channel; the first one is described in `first`.
int CountMismatches(const kit::DecodedPicture& p, const RgbaImage& ref, int tolerance, std::string* first) {
  // The loops run over the size of the reference, not of the picture. A caller must assert that
  // both sizes match before calling, or pixels outside the picture would be read.
  int bad = 0;
  for (int y = 0; y < ref.height; ++y) {
    for (int x = 0; x < ref.width; ++x) {
      const Rgba a = PixelOf(p, x, y), b = ref.At(x, y);
      // The largest of the four channel differences decides, so a pixel that is wrong in several
      // channels still counts once. The subtractions are done in int and cannot wrap.
      const int diff = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
      // The increment sits behind the &&, so it runs just for pixels over the tolerance, and its
      // old value of 0 marks the first of them. Swapping the two operands would count all pixels.
      if (diff > tolerance && bad++ == 0) {
        std::ostringstream os;
        // The unary plus turns the 8-bit channel into an int; without it the stream would print a
        // character instead of a number.
        os << "(" << x << "," << y << ") got " << +a.r << "," << +a.g << "," << +a.b << "," << +a.a << " want "
           << +b.r << "," << +b.g << "," << +b.b << "," << +b.a;
        *first = os.str();
      }
    }
  }
  return bad;
}

fs::path BmpSuite() { return testing_support::TestDataDir() / "bmpsuite"; }
fs::path PngSuite() { return testing_support::TestDataDir() / "pngsuite"; }

// --- BMP suite -------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> BmpReferenceMap() {
  std::vector<std::pair<std::string, std::string>> rows;
  // This is called while gtest registers the tests, before any test body runs. If the map cannot
  // be opened the list is simply empty, and no test is generated from it; the counts in the next
  // test catch that.
  std::ifstream in(BmpSuite() / "reference" / "MAP.tsv");
  std::string bmp, png;
  while (in >> bmp >> png) rows.emplace_back(bmp, png);
  return rows;
}

TEST(BmpSuite, EveryGoodFileIsListedInTheReferenceMap) {
  const auto map = BmpReferenceMap();
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(BmpSuite() / "good")) {
    ++files;
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(std::any_of(map.begin(), map.end(), [&](const auto& row) { return row.first == name; })) << name;
  }
  // Each file was found in the map above, so equal counts also rule out a row without a file and a
  // row listed twice.
  EXPECT_EQ(files, map.size());
  // Without a lower bound, an empty folder and an empty map would agree with each other and pass.
  EXPECT_GE(files, 27u);
}

// The parameter is one row of the map: the name of the BMP, then the name of its reference PNG.
class BmpGood : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

// Exact match, the 16-bit files included: their fields widen as
// round(v * 255 / max), the rule the references were made with.
TEST_P(BmpGood, DecodesToTheReferencePixelsWithoutAlpha) {
  const auto& [bmp, png] = GetParam();
  RgbaImage ref;
  ASSERT_TRUE(picture_test::ReadPngReference(BmpSuite() / "reference" / png, &ref)) << png;
  const Decoded d = DecodeFile(BmpSuite() / "good" / bmp);
  ASSERT_TRUE(d.ok) << d.why;
  EXPECT_FALSE(d.picture.has_alpha);
  // The sizes are asserted, not just expected, because CountMismatches indexes the picture with
  // the coordinates of the reference.
  ASSERT_EQ(d.picture.width, ref.width);
  ASSERT_EQ(d.picture.height, ref.height);
  std::string first;
  // The tolerance is 0 and alpha is compared as well, so a picture without alpha must still hold
  // the alpha value that the reference has.
  EXPECT_EQ(CountMismatches(d.picture, ref, 0, &first), 0) << first;
}

INSTANTIATE_TEST_SUITE_P(Suite, BmpGood, ::testing::ValuesIn(BmpReferenceMap()), [](const auto& info) {
  std::string name = info.param.first;
  // gtest accepts only letters, digits and underscores in a parameter name, so rgb24.bmp becomes
  // rgb24_bmp. The cast to unsigned char is needed because isalnum is undefined for negative
  // values, which a plain char can have.
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
});

// Damaged files: refused, or decoded into a picture of the declared size.
// Some must be refused: nothing sensible can be drawn from them.
struct BadCase {
  const char* file;
  // False does not promise that the file decodes: either outcome then passes, as long as the
  // result is consistent.
  bool must_refuse;
};

class BmpBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(BmpBad, IsRefusedOrSurvived) {
  const BadCase& c = GetParam();
  const Decoded d = DecodeFile(BmpSuite() / "bad" / c.file);
  // The check goes one way. A refusal is demanded where the table says so, but a refusal of any
  // other file is accepted too.
  if (c.must_refuse) {
    EXPECT_FALSE(d.ok);
  }
  if (d.ok) {
    EXPECT_GT(d.picture.width, 0);
    EXPECT_GT(d.picture.height, 0);
    EXPECT_FALSE(d.picture.has_alpha);
  } else {
    // A refusal must come with a reason, whichever file caused it.
    EXPECT_FALSE(d.why.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Suite, BmpBad,
                         ::testing::Values(BadCase{"badbitcount.bmp", true}, BadCase{"badbitssize.bmp", false},
                                           BadCase{"baddens1.bmp", false}, BadCase{"baddens2.bmp", false},
                                           BadCase{"badfilesize.bmp", false}, BadCase{"badheadersize.bmp", true},
                                           BadCase{"badpalettesize.bmp", true}, BadCase{"badplanes.bmp", true},
                                           BadCase{"badrle.bmp", false}, BadCase{"badrle4.bmp", false},
                                           BadCase{"badrle4bis.bmp", false}, BadCase{"badrle4ter.bmp", false},
                                           BadCase{"badrlebis.bmp", false}, BadCase{"badrleter.bmp", false},
                                           BadCase{"badwidth.bmp", true}, BadCase{"pal8badindex.bmp", false},
                                           BadCase{"reallybig.bmp", true}, BadCase{"rgb16-880.bmp", false},
                                           BadCase{"rletopdown.bmp", true}, BadCase{"shortfile.bmp", true}),
                         [](const auto& info) {
                           // The same clean-up as for the good files: the dots and the hyphen in
                           // names such as rgb16-880.bmp are not allowed in a test name.
                           std::string name = info.param.file;
                           std::replace_if(name.begin(), name.end(),
                                           [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                           return name;
                         });

TEST(BmpSuite, EveryBadFileIsInTheTable) {
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(BmpSuite() / "bad")) {
    (void)entry;
    ++files;
  }
  // The number is the count of rows in the table above; names are not compared here. Adding a file
  // to the folder therefore means adding a row and raising this number together.
  EXPECT_EQ(files, 20u);
}

TEST(BmpSuite, ReallyBigIsRefusedForItsSize) {
  const Decoded d = DecodeFile(BmpSuite() / "bad" / "reallybig.bmp");
  EXPECT_FALSE(d.ok);
  // Looking for the side limit in the reason makes sure the file was refused for its dimensions
  // and not for some other damage.
  EXPECT_NE(d.why.find("32768"), std::string::npos) << d.why;
}

// --- PNG suite -------------------------------------------------------------------

std::vector<fs::path> PngSuiteFiles() {
  std::vector<fs::path> files;
  // The directory iterator does not descend into subfolders, so the interlaced folder is named
  // separately.
  for (const fs::path& dir : {PngSuite(), PngSuite() / "interlaced"}) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() == ".png") files.push_back(entry.path());
    }
  }
  // Directory order is unspecified; sorting gives the generated tests the same order on every
  // machine.
  std::sort(files.begin(), files.end());
  return files;
}

class PngSuiteFile : public ::testing::TestWithParam<fs::path> {};

// The file itself says whether it has alpha: its colour type (byte 25 of
// the file, in IHDR) has the alpha bit, or a tRNS chunk is present.
TEST_P(PngSuiteFile, DecodesWithAlphaExactlyWhenTheFileHasIt) {
  const std::string name = GetParam().filename().string();
  const std::string bytes = testing_support::ReadFile(GetParam());
  // Guards the index 25 used next.
  ASSERT_GT(bytes.size(), 26u);
  // Byte 25 follows from the PNG layout: 8 bytes of signature, 4 of chunk length, 4 of chunk type,
  // 4 of width, 4 of height and 1 of bit depth. The alpha bit has the value 4, so colour types 4
  // and 6 have it while 0, 2 and 3 do not.
  const bool alpha = (bytes[25] & 4) != 0 || bytes.find("tRNS") != std::string::npos;
  const Decoded d = DecodeFile(GetParam());
  ASSERT_TRUE(d.ok) << d.why;
  // Both folders may hold 32x32 pictures only; a PNG of another size placed there would fail here.
  EXPECT_EQ(d.picture.width, 32);
  EXPECT_EQ(d.picture.height, 32);
  EXPECT_EQ(d.picture.has_alpha, alpha) << name;
}

std::string TestName(const fs::path& path) {
  // The folder name in front keeps files with the same stem in the two folders apart, since gtest
  // needs unique names: basn2c08.png in pngsuite becomes pngsuite_basn2c08.
  std::string name = path.parent_path().filename().string() + "_" + path.stem().string();
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Suite, PngSuiteFile, ::testing::ValuesIn(PngSuiteFiles()),
                         [](const auto& info) { return TestName(info.param); });

std::vector<fs::path> InterlacedTwins() {
  std::vector<fs::path> twins;
  for (const fs::path& file : PngSuiteFiles()) {
    // A leading i in the file name marks a twin. Indexing the first character is fine because
    // PngSuiteFiles returns names ending in .png, which are never empty.
    if (file.filename().string()[0] == 'i') twins.push_back(file);
  }
  return twins;
}

class PngTwin : public ::testing::TestWithParam<fs::path> {};

// Each interlaced file decodes to the pixels of its non-interlaced twin.
TEST_P(PngTwin, GivesThePixelsOfItsNonInterlacedTwin) {
  const std::string name = GetParam().filename().string();
  const Decoded interlaced = DecodeFile(GetParam());
  // Dropping the leading i gives the name of the plain file in the top folder, so ibasn2c08.png
  // would be compared with basn2c08.png.
  const Decoded plain = DecodeFile(PngSuite() / name.substr(1));
  // Both must have decoded, since the comparison below reads both pixel buffers.
  ASSERT_TRUE(interlaced.ok && plain.ok) << interlaced.why << plain.why;
  ASSERT_EQ(interlaced.picture.width, plain.picture.width);
  ASSERT_EQ(interlaced.picture.height, plain.picture.height);
  // The cast comes first so that the whole product is computed as size_t. It counts 4 bytes per
  // pixel with no padding between rows; for 32x32 that is 4096 bytes.
  const std::size_t bytes = static_cast<std::size_t>(plain.picture.width) * plain.picture.height * 4;
  EXPECT_EQ(std::memcmp(interlaced.picture.rgba.get(), plain.picture.rgba.get(), bytes), 0) << name;
  EXPECT_EQ(interlaced.picture.has_alpha, plain.picture.has_alpha);
}

INSTANTIATE_TEST_SUITE_P(Suite, PngTwin, ::testing::ValuesIn(InterlacedTwins()),
                         [](const auto& info) { return TestName(info.param); });

// A parameterised suite shrinks silently when its files go missing or change their naming, so a
// minimum count is checked separately.
TEST(PngSuite, HasTwinsOfEveryKind) { EXPECT_GE(InterlacedTwins().size(), 30u); }

// --- Generated PNGs of every colour type and depth --------------------------------------

struct PngCase {
  const char* name;
  int color_type;
  int bit_depth;
  // For a palette this means an alpha list for the first entries; for grey and RGB it means one
  // colour that is declared transparent.
  bool trns;
  // The expected answer, kept apart from the flag before it because the colour types with an alpha
  // channel have alpha without any tRNS chunk.
  bool has_alpha;
};

class PngLayouts : public ::testing::TestWithParam<std::tuple<PngCase, bool>> {};

// Samples vary over the pixels; the expected RGBA is computed here from
// the same samples: small depths widen as v * 255 / max, 16-bit samples
// narrow as round(v / 257), a tRNS colour turns its pixels transparent.
TEST_P(PngLayouts, DecodesToTheExpectedRgba) {
  const auto& [c, interlaced] = GetParam();
  constexpr int kWidth = 13, kHeight = 9;  // odd sizes: partial Adam7 blocks
  picture_test::PngRecipe recipe;
  recipe.width = kWidth;
  recipe.height = kHeight;
  recipe.bit_depth = c.bit_depth;
  recipe.color_type = c.color_type;
  recipe.interlaced = interlaced;
  const int channels = picture_test::Channels(c.color_type);
  // The largest sample value at this depth: 1 for 1 bit, 15 for 4 bits, 65535 for 16 bits.
  const std::uint32_t max = (1u << c.bit_depth) - 1;
  if (c.color_type == PNG_COLOR_TYPE_PALETTE) {
    for (std::uint32_t i = 0; i <= max; ++i) {
      // The casts let the values wrap at 256: entry 13 becomes red 11 (from 523), green 251 (from
      // -5) and blue 91. Since 7 is odd, blue alone differs between all 256 entries of an 8-bit
      // palette, so a wrong index shows up as a wrong colour.
      recipe.palette.push_back(png_color{static_cast<png_byte>(i * 40 + 3), static_cast<png_byte>(255 - i * 20),
                                       static_cast<png_byte>(i * 7)});
    }
    // Entry 0 becomes fully transparent and entry 1 half transparent. The list is shorter than the
    // palette on purpose of the format: entries beyond its end are opaque, which the expected
    // pixels below take into account.
    if (c.trns) recipe.trns_alpha = {0, 128};
  }
  RgbaImage want{kWidth, kHeight, {}};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint16_t s[4];
      // The three factors are odd, so even 1-bit samples change from one column, row and channel
      // to the next. At 8 bits, the pixel at x = 1, y = 0 has 977 % 256 = 209 in its first
      // channel.
      for (int k = 0; k < channels; ++k) s[k] = static_cast<std::uint16_t>((x * 977 + y * 5171 + k * 33331) % (max + 1));
      // Samples are stored pixel by pixel with their channels side by side, row after row; the
      // transparency step below relies on this layout to find pixel i at i * channels.
      recipe.samples.insert(recipe.samples.end(), s, s + channels);
      auto to8 = [&](std::uint32_t v) {
        // The 16-bit branch rounds in integers: 128 gives 65535 >> 16 = 0, while 129 gives 65790
        // >> 16 = 1. For smaller depths 255 is a multiple of max, so the division is exact: a
        // 4-bit 7 becomes 119.
        return static_cast<std::uint8_t>(c.bit_depth == 16 ? (v * 255 + 32895) >> 16 : v * 255 / max);
      };
      Rgba p{};
      switch (c.color_type) {
        case PNG_COLOR_TYPE_GRAY: p = Rgba{to8(s[0]), to8(s[0]), to8(s[0]), 255}; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: p = Rgba{to8(s[0]), to8(s[0]), to8(s[0]), to8(s[1])}; break;
        case PNG_COLOR_TYPE_RGB: p = Rgba{to8(s[0]), to8(s[1]), to8(s[2]), 255}; break;
        case PNG_COLOR_TYPE_RGB_ALPHA: p = Rgba{to8(s[0]), to8(s[1]), to8(s[2]), to8(s[3])}; break;
        case PNG_COLOR_TYPE_PALETTE: {
          const png_color& e = recipe.palette[s[0]];
          // The alpha list may be shorter than the palette, so the index is checked against its
          // length before the lookup.
          p = Rgba{e.red, e.green, e.blue, static_cast<std::uint8_t>(s[0] < recipe.trns_alpha.size() ? recipe.trns_alpha[s[0]] : 255)};
          break;
        }
      }
      want.pixels.push_back(p);
    }
  }
  if (c.trns && c.color_type != PNG_COLOR_TYPE_PALETTE) {
    // The first pixel's colour is the transparent one.
    recipe.trns_color = true;
    // This points into the sample vector, so nothing may be appended to it from here on. The first
    // pixel has the samples 0, 51, 102 in 8-bit RGB.
    const std::uint16_t* s0 = recipe.samples.data();
    // The fields of png_color_16 are index, red, green, blue and grey in that order, so a grey
    // value goes last and an RGB colour in the middle three.
    recipe.trns_value = c.color_type == PNG_COLOR_TYPE_GRAY ? png_color_16{0, 0, 0, 0, s0[0]}
                                                          : png_color_16{0, s0[0], s0[1], s0[2], 0};
    for (int i = 0; i < kWidth * kHeight; ++i) {
      const std::uint16_t* s = recipe.samples.data() + static_cast<std::size_t>(i) * channels;
      // The comparison uses the samples at full depth, before narrowing, so two 16-bit colours
      // that look alike in 8 bits are still told apart. Just alpha is cleared: the decoder is
      // expected to keep the colour of a transparent pixel.
      if (std::equal(s, s + channels, s0)) want.pixels[i].a = 0;
    }
  }
  TempDir dir;
  ASSERT_TRUE(picture_test::WritePng(dir / "p.png", recipe));
  const Decoded d = DecodeFile(dir / "p.png");
  ASSERT_TRUE(d.ok) << d.why;
  EXPECT_EQ(d.picture.has_alpha, c.has_alpha);
  ASSERT_EQ(d.picture.width, kWidth);
  ASSERT_EQ(d.picture.height, kHeight);
  std::string first;
  EXPECT_EQ(CountMismatches(d.picture, want, 0, &first), 0) << first;
}

// Combine pairs the 19 layouts with both interlace settings, which makes 38 tests.
INSTANTIATE_TEST_SUITE_P(
    Generated, PngLayouts,
    ::testing::Combine(::testing::Values(PngCase{"grey1", PNG_COLOR_TYPE_GRAY, 1, false, false},
                                         PngCase{"grey2", PNG_COLOR_TYPE_GRAY, 2, false, false},
                                         PngCase{"grey4", PNG_COLOR_TYPE_GRAY, 4, false, false},
                                         PngCase{"grey8", PNG_COLOR_TYPE_GRAY, 8, false, false},
                                         PngCase{"grey16", PNG_COLOR_TYPE_GRAY, 16, false, false},
                                         PngCase{"grey4_trns", PNG_COLOR_TYPE_GRAY, 4, true, true},
                                         PngCase{"grey16_trns", PNG_COLOR_TYPE_GRAY, 16, true, true},
                                         PngCase{"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
                                         PngCase{"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
                                         PngCase{"rgb8_trns", PNG_COLOR_TYPE_RGB, 8, true, true},
                                         PngCase{"rgb16_trns", PNG_COLOR_TYPE_RGB, 16, true, true},
                                         PngCase{"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
                                         PngCase{"palette2_trns", PNG_COLOR_TYPE_PALETTE, 2, true, true},
                                         PngCase{"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
                                         PngCase{"palette8_trns", PNG_COLOR_TYPE_PALETTE, 8, true, true},
                                         PngCase{"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, true},
                                         PngCase{"grey_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, true},
                                         PngCase{"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, true},
                                         PngCase{"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, true}),
                       ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_interlaced" : "");
    });

// --- Format recognition and damaged input ----------------------------------------

std::string FileBytes(const fs::path& path) { return testing_support::ReadFile(path); }

TEST(PictureFormat, IsToldByContentNotByName) {
  TempDir dir;
  const RgbaImage image = picture_test::Gradient(5, 4);
  // The extensions are swapped between the two files, so a decoder that went by name would take
  // the wrong path for both.
  ASSERT_TRUE(picture_test::WriteRgbaPng(dir / "really_png.bmp", image));
  ASSERT_TRUE(picture_test::WriteBmp(dir / "really_bmp.png", image));
  for (const char* name : {"really_png.bmp", "really_bmp.png"}) {
    const Decoded d = DecodeFile(dir / name);
    ASSERT_TRUE(d.ok) << name << ": " << d.why;
    std::string first;
    EXPECT_EQ(CountMismatches(d.picture, image, 0, &first), 0) << name << " " << first;
  }
}

TEST(PictureFormat, UnknownAndDamagedContentIsRefused) {
  const std::string png = FileBytes(PngSuite() / "basn6a08.png");
  const std::string bmp = FileBytes(BmpSuite() / "good" / "rgb24.bmp");
  // The cuts land at chosen places: 20 bytes of a PNG end right after its width, and 30 bytes of a
  // BMP end inside the info header that follows the 14-byte file header. The broken IDAT replaces
  // 40 bytes and keeps the length, so it tests damage and not truncation.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"one byte B", "B"},
      {"BM only", "BM"},
      {"text", "hello, this is no picture"},
      {"GIF", "GIF89a\x01\x00\x01\x00"},
      {"PNG signature only", png.substr(0, 8)},
      {"PNG cut in its header", png.substr(0, 20)},
      {"PNG cut in its data", png.substr(0, png.size() / 2)},
      {"PNG with a broken IDAT", png.substr(0, 100) + std::string(40, '\x55') + png.substr(140)},
      {"BMP cut in its header", bmp.substr(0, 30)},
      {"BMP cut in its pixels", bmp.substr(0, bmp.size() - 100)},
  };
  for (const auto& c : cases) {
    const Decoded d = DecodeBytes(c.bytes);
    EXPECT_FALSE(d.ok) << c.name;
    EXPECT_FALSE(d.why.empty()) << c.name;
  }
}

// --- Size limits -------------------------------------------------------------------------

TEST(PictureLimits, SidesAndDecodedBytes) {
  // Both limits are approached from each side. 32768 x 2048 x 4 is exactly 256 MiB, while 8192 x
  // 8193 is one row, 32768 bytes, too many. 32769 x 1 needs little memory but has too long a side.
  // Zero and negative sides are refused as well.
  const struct {
    std::int64_t width, height;
    bool allowed;
  } cases[] = {
      {1, 1, true},         {32768, 2048, true},  {8192, 8192, true},    // exactly 256 MiB
      {8192, 8193, false},  {32769, 1, false},    {1, 32769, false},     {32768, 32768, false},
      {0, 5, false},        {5, 0, false},        {-1, 5, false},        {3000000, 2000000, false},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(kit::PictureSizeAllowed(c.width, c.height, &why), c.allowed) << c.width << "x" << c.height;
    // The reason must stay empty for an allowed size and be filled for a refused one.
    EXPECT_EQ(why.empty(), c.allowed);
  }
}

// A tiny file that declares a huge picture is refused for its size (the
// reason comes from the size check, which runs before any allocation for
// the pixels), and holds no tracked memory afterwards.
TEST(PictureLimits, HugeDeclaredSizesAreRefusedForTheirSize) {
  RgbaImage one{1, 1, {Rgba{1, 2, 3, 255}}};
  std::string bmp = picture_test::BmpBytes(one);
  // BMP fields are little-endian, lowest byte first. The width is at offset 18 and the height at
  // offset 22, so patching them changes the declared size and leaves the single pixel's data as it
  // was.
  auto put32 = [](std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
  };
  std::string wide = bmp, big = bmp, topdown = bmp;
  put32(wide, 18, 32769);
  // Both sides, 16384 and 16385, are below the side limit, so the total of decoded bytes has to be
  // what stops this one.
  put32(big, 18, 16384);
  put32(big, 22, 16385);
  put32(topdown, 18, 8192);
  // A negative height marks a BMP stored from the top down. Its magnitude counts for the limit:
  // 8192 x 8193 is one row over.
  put32(topdown, 22, static_cast<std::uint32_t>(-8193));

  // A PNG of a signature, an IHDR and the start of an IDAT: all libpng
  // reads before the size is known.
  auto png_header = [](std::uint32_t width, std::uint32_t height) {
    std::string ihdr = "IHDR";
    for (std::uint32_t v : {width, height}) {
      // PNG numbers are big-endian, so the highest byte goes first, unlike in the BMP patches
      // above.
      for (int shift = 24; shift >= 0; shift -= 8) ihdr += static_cast<char>(v >> shift);
    }
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
    // The CRC covers the chunk type and its data but not the length. It must be right, or libpng
    // would refuse the header for its checksum before the size is looked at.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), static_cast<uInt>(ihdr.size()));
    // The explicit lengths keep the zero bytes, where a plain literal would end at the first one.
    // The chunk length is 13 because it does not include the four letters of the type.
    std::string out = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0d", 4) + ihdr;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(crc >> shift);
    // The IDAT declares 4096 bytes but 64 follow, so the data ends early if anything tries to read
    // the pixels.
    return out + std::string("\0\0\x10\0IDAT", 8) + std::string(64, '\0');
  };

  const std::size_t held_before = kit::TrackedBytesHeld();
  const struct {
    const char* name;
    std::string bytes;
    bool our_limit;  // false: libpng refuses it first, by its own limits
  } cases[] = {
      {"wide bmp", wide, true},
      {"big bmp", big, true},
      {"big top-down bmp", topdown, true},
      {"big png", png_header(8192, 8193), true},
      {"wide png", png_header(40000, 1), true},
      {"largest png", png_header(0x7FFFFFFF, 0x7FFFFFFF), false},
  };
  for (const auto& c : cases) {
    const Decoded d = DecodeBytes(c.bytes);
    EXPECT_FALSE(d.ok) << c.name;
    EXPECT_FALSE(d.why.empty()) << c.name;
    if (c.our_limit) {
      // Either limit may be named, since which one is hit depends on the declared size.
      EXPECT_TRUE(d.why.find("256 MiB") != std::string::npos || d.why.find("32768") != std::string::npos)
          << c.name << ": " << d.why;
    }
  }
  // Each result is destroyed at the end of its loop pass, so the count must be back at its
  // starting value.
  EXPECT_EQ(kit::TrackedBytesHeld(), held_before);
}

// --- What a file can hold -------------------------------------------------------------
// A few bytes can declare any picture within the limits. Each format bounds
// how many pixels its bytes can describe; a file short of that is refused
// before its picture is allocated.

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(PictureLimits, FilesTooShortForTheirPictureAreRefusedUnallocated) {
  using picture_test::PngChunk;
  using picture_test::RleBmpBytes;
  const std::string small_data = picture_test::Deflate(std::string(1 << 20, '\0'));  // about 1 KB
  const std::string head = picture_test::PngHead(8192, 8192, PNG_COLOR_TYPE_RGB_ALPHA);
  // 8192 rows of 32769 bytes need 268,443,648 bytes, which takes about 260,000 bytes of deflate
  // data at 1032:1. The padded PNG is longer than that with its 600,000 filler bytes, so counting
  // the file's length is not enough. In the delta case each piece moves down 255 rows, and 17 of
  // them pass all 4096.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      // 1,080 bytes for 256 MiB: a lone "end of picture".
      {"rle8 bomb", RleBmpBytes(32768, 2048)},
      {"rle4 bomb", RleBmpBytes(32768, 2048, 4)},
      // Every row ended at once, or skipped by deltas: unset pixels cost nothing.
      {"rle8 ending every row", RleBmpBytes(8192, 8192, 8, Repeat(std::string("\0\0", 2), 8192))},
      {"rle8 skipping by deltas", RleBmpBytes(4096, 4096, 8, Repeat(std::string("\0\2\0\xff", 4), 17))},
      // 1 MiB of image data for a picture that needs 256 MiB.
      {"png bomb", picture_test::PngBytes(8192, 8192, PNG_COLOR_TYPE_RGB_ALPHA, small_data)},
      {"png whose IDAT claims more than the file has",
       head + picture_test::Be32(0x7FFFFFFF) + "IDAT" + small_data},
      // The file is long enough, but its bulk is not image data.
      {"png padded by another chunk",
       head + PngChunk("IDAT", small_data) + PngChunk("ziLl", std::string(600000, 'x')) + PngChunk("IEND", "")},
  };
  for (const auto& c : cases) {
    // This counter is not lowered when memory is released, so the difference also reveals a buffer
    // that was allocated and freed again during a refused decode. A count of held bytes would miss
    // that.
    const std::uint64_t allocated_before = kit::PictureBytesAllocated();
    const Decoded d = DecodeBytes(c.bytes);
    EXPECT_FALSE(d.ok) << c.name;
    EXPECT_FALSE(d.why.empty()) << c.name;
    EXPECT_EQ(kit::PictureBytesAllocated() - allocated_before, 0u) << c.name << ": " << d.why;
  }
}

// The bounds are those of the encodings themselves, so the densest honest
// files stay inside: zlib's best on zeros (about 1028:1 against deflate's
// 1032:1), and RLE runs of 255 pixels in 2 bytes with no end of line.
TEST(PictureLimits, TheDensestHonestFilesStillLoad) {
  const std::string zero_rows(2048 * (2048 * 4 + 1), '\0');  // filter byte and RGBA for each row
  // 128 runs of 255 pixels fill the single row of 32640 pixels with 256 bytes, and the final 0, 1
  // pair ends the bitmap. The width stays just under the limit of 32768.
  const std::string runs = Repeat(std::string("\xff\x01", 2), 128) + std::string("\0\1", 2);
  const struct {
    const char* name;
    std::string bytes;
    int width, height;
  } cases[] = {
      {"png of zeros", picture_test::PngBytes(2048, 2048, PNG_COLOR_TYPE_RGB_ALPHA, picture_test::Deflate(zero_rows)),
       2048, 2048},
      {"rle8 of full runs", picture_test::RleBmpBytes(128 * 255, 1, 8, runs), 128 * 255, 1},
      {"rle4 of full runs", picture_test::RleBmpBytes(128 * 255, 1, 4, runs), 128 * 255, 1},
  };
  for (const auto& c : cases) {
    const std::uint64_t allocated_before = kit::PictureBytesAllocated();
    const Decoded d = DecodeBytes(c.bytes);
    ASSERT_TRUE(d.ok) << c.name << ": " << d.why;
    EXPECT_EQ(d.picture.width, c.width) << c.name;
    EXPECT_EQ(d.picture.height, c.height) << c.name;
    // The amount must be exact: one RGBA buffer of the picture's size and no second one. Starting
    // the product with a 64-bit 4 keeps it from being computed in int.
    EXPECT_EQ(kit::PictureBytesAllocated() - allocated_before, std::uint64_t{4} * c.width * c.height) << c.name;
  }
}

// A file larger than any picture within the limits could need is refused
// by its size alone: a sparse PNG whose ancillary chunk is a hole of that
// size (libpng would read it all, a kilobyte at a time, to skip it).
TEST(PictureLimits, FileLargerThanAnyPictureNeedsIsRefusedUnread) {
  TempDir dir;
  const fs::path path = dir / "sparse.png";
  const std::string picture = FileBytes(PngSuite() / "basn2c08.png");
  // The 33 bytes are 8 of signature plus the IHDR chunk: 4 of length, 4 of type, 13 of data and 4
  // of CRC.
  const std::string head = picture.substr(0, 33);  // signature and IHDR
  const std::uint32_t hole = static_cast<std::uint32_t>(kit::kMaxPictureFileBytes);
  // The small first letter of the type marks the chunk as ancillary, one that a reader may skip if
  // it does not know it.
  const std::string chunk = picture_test::Be32(hole) + "spRs";
  const std::string tail = std::string(4, '\0') + picture.substr(33);  // the hole's (wrong) CRC, then the rest
  {
    // The stream lives in its own block so that it is closed, and its data written out, before the
    // size is checked and the file is decoded.
    std::ofstream out(path, std::ios::binary);
    out << head << chunk;
    // Seeking past the end and writing there leaves a gap that reads as zeros, so a huge file is
    // made without writing its contents.
    out.seekp(static_cast<std::streamoff>(head.size() + chunk.size() + hole));
    out << tail;
    ASSERT_TRUE(out.good());
  }
  // The test means nothing unless the file really is over the limit, so this is asserted before
  // decoding.
  ASSERT_GT(fs::file_size(path), kit::kMaxPictureFileBytes);
  const Decoded d = DecodeFile(path);
  EXPECT_FALSE(d.ok);
  EXPECT_NE(d.why.find("MiB"), std::string::npos) << d.why;
}

// --- Companion alpha file ---------------------------------------------------------------

TEST(CompanionName, InsertsBeforeTheLastDotOfTheFileName) {
  // Only a dot after the last slash counts, so dots in folder names, ./ and ../ are ignored and
  // the suffix goes at the end if the file name has none. A leading dot does count, which puts the
  // suffix in front of .hidden.
  const std::pair<const char*, const char*> cases[] = {
      {"jiki.png", "jiki_a.png"},
      {"haikei_white.bmp", "haikei_white_a.bmp"},
      {"a.b.c.png", "a.b.c_a.png"},
      {"noext", "noext_a"},
      {"dir.v2/jiki", "dir.v2/jiki_a"},
      {"dir.v2/jiki.png", "dir.v2/jiki_a.png"},
      {"./jiki.png", "./jiki_a.png"},
      {"../pics/jiki", "../pics/jiki_a"},
      {".hidden", "_a.hidden"},
      {"trailing.", "trailing_a."},
      {"", "_a"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(kit::CompanionName(in), out) << in;
}

// Gives each test a folder of its own with the log started inside it, so what Log returns comes
// from that test alone.
class Companion : public ::testing::Test {
 protected:
  // A failed assertion here makes gtest skip the test body, so no test runs without its log.
  void SetUp() override { ASSERT_TRUE(kit::LogStart(dir_.path().string())); }
  // TearDown runs before the members are destroyed, so the log is stopped while its folder still
  // exists.
  void TearDown() override { kit::LogStop(); }
  // Tests read the log while logging is still running, so an entry has to reach the file as soon
  // as it is made, not when the log stops.
  std::string Log() { return testing_support::ReadFile(dir_ / "AppLog.txt"); }
  fs::path Path(const char* name) { return dir_ / name; }

  TempDir dir_;
};

TEST_F(Companion, MissingCompanionIsSilentAndLeavesNoAlpha) {
  ASSERT_TRUE(picture_test::WriteBmp(Path("pic.bmp"), picture_test::Gradient(4, 3)));
  kit::DecodedPicture p;
  ASSERT_TRUE(kit::LoadPictureFile(Path("pic.bmp").string(), &p));
  EXPECT_FALSE(p.has_alpha);
  // Having no companion is the ordinary case and must not leave a message.
  EXPECT_EQ(Log(), "");
}

TEST_F(Companion, ItsRedBecomesTheAlpha) {
  const RgbaImage colour = picture_test::Gradient(4, 3);
  RgbaImage mask{4, 3, {}};
  // Red runs from 0 to 220 in steps of 20 while green and blue stay fixed at 200 and 100, so alpha
  // taken from the wrong channel, or from a mix of them, would not match.
  for (int i = 0; i < 12; ++i) mask.pixels.push_back(Rgba{static_cast<std::uint8_t>(i * 20), 200, 100, 255});
  ASSERT_TRUE(picture_test::WriteBmp(Path("pic.bmp"), colour));
  ASSERT_TRUE(picture_test::WriteRgbaPng(Path("pic_a.bmp"), mask, false));  // a PNG by content: fine
  kit::DecodedPicture p;
  ASSERT_TRUE(kit::LoadPictureFile(Path("pic.bmp").string(), &p));
  EXPECT_TRUE(p.has_alpha);
  for (int i = 0; i < 12; ++i) {
    const Rgba got = PixelOf(p, i % 4, i / 4);
    const Rgba want = colour.pixels[i];
    // The colour must come through unchanged, even where the new alpha is 0; it is not multiplied
    // by the alpha.
    EXPECT_EQ(got, (Rgba{want.r, want.g, want.b, static_cast<std::uint8_t>(i * 20)})) << i;
  }
  EXPECT_EQ(Log(), "");
}

TEST_F(Companion, OfAnotherSizeFailsTheWholeLoad) {
  ASSERT_TRUE(picture_test::WriteRgbaPng(Path("jiki.png"), picture_test::Gradient(4, 3)));
  // One row more than the picture is enough to make the companion unusable.
  ASSERT_TRUE(picture_test::WriteBmp(Path("jiki_a.png"), picture_test::Gradient(4, 4)));
  kit::DecodedPicture p;
  EXPECT_FALSE(kit::LoadPictureFile(Path("jiki.png").string(), &p));
  // A failed load must not hand out the picture that was decoded before the companion was
  // rejected.
  EXPECT_EQ(p.rgba, nullptr);
  EXPECT_NE(Log().find("jiki_a.png"), std::string::npos) << Log();
}

// Its size is taken from its header: one of another size is refused
// without its pixels being decoded, or even allocated.
TEST_F(Companion, OfAnotherSizeIsRefusedFromItsHeader) {
  // The source PNG is made in a separate folder, which keeps it out of the one where the picture
  // and its companion are looked up.
  TempDir sources;
  ASSERT_TRUE(picture_test::WriteRgbaPng(sources / "other.png", picture_test::Gradient(64, 64)));
  const struct {
    const char* name;
    std::string bytes;
    const char* size;
  } cases[] = {
      {"bmp", picture_test::BmpBytes(picture_test::Gradient(64, 48)), "64x48"},
      {"png", testing_support::ReadFile(sources / "other.png"), "64x64"},
      {"rle bomb", picture_test::RleBmpBytes(32768, 2048), "32768x2048"},
  };
  ASSERT_TRUE(picture_test::WriteRgbaPng(Path("jiki.png"), picture_test::Gradient(4, 3)));
  // The log keeps growing over the cases, but the three sizes differ, so a message left by an
  // earlier case cannot satisfy a later one.
  for (const auto& c : cases) {
    testing_support::WriteFile(Path("jiki_a.png"), c.bytes);
    const std::uint64_t allocated_before = kit::PictureBytesAllocated();
    kit::DecodedPicture p;
    EXPECT_FALSE(kit::LoadPictureFile(Path("jiki.png").string(), &p)) << c.name;
    EXPECT_EQ(p.rgba, nullptr) << c.name;
    // 4 x 3 pixels of 4 bytes are 48 bytes: the main picture was decoded before the companion was
    // refused, and the companion added nothing to the count.
    EXPECT_EQ(kit::PictureBytesAllocated() - allocated_before, 4u * 3 * 4) << c.name << ": the picture's alone";
    EXPECT_NE(Log().find(std::string("jiki_a.png is ") + c.size), std::string::npos) << c.name << "\n" << Log();
  }
}

TEST_F(Companion, UndecodableIsLoggedAndLeftOut) {
  const RgbaImage colour = picture_test::Gradient(4, 3, true);
  ASSERT_TRUE(picture_test::WriteRgbaPng(Path("jiki.png"), colour));
  testing_support::WriteFile(Path("jiki_a.png"), "not a picture at all");
  kit::DecodedPicture p;
  // Unlike a companion of the wrong size, one that is no picture does not fail the load; the
  // picture is returned as if it had none, apart from the log entry.
  ASSERT_TRUE(kit::LoadPictureFile(Path("jiki.png").string(), &p));
  EXPECT_TRUE(p.has_alpha);  // its own alpha channel, untouched
  std::string first;
  EXPECT_EQ(CountMismatches(p, colour, 0, &first), 0) << first;
  EXPECT_NE(Log().find("jiki_a.png"), std::string::npos) << Log();
}

TEST_F(Companion, FolderWithADotIsNotWhereTheSuffixGoes) {
  fs::create_directory(Path("v1.2"));
  // The picture has no extension, so the dot in v1.2 is the last one in the whole path. Its
  // companion must still be v1.2/pic_a, not a file in a folder with a changed name.
  ASSERT_TRUE(picture_test::WriteBmp(Path("v1.2/pic"), picture_test::Gradient(2, 2)));
  RgbaImage mask{2, 2, {Rgba{10, 0, 0, 255}, Rgba{20, 0, 0, 255}, Rgba{30, 0, 0, 255}, Rgba{40, 0, 0, 255}}};
  ASSERT_TRUE(picture_test::WriteBmp(Path("v1.2/pic_a"), mask));
  kit::DecodedPicture p;
  ASSERT_TRUE(kit::LoadPictureFile(Path("v1.2/pic").string(), &p));
  ASSERT_TRUE(p.has_alpha);
  // The mask is listed row by row, so x = 1, y = 1 is its fourth entry, with red 40.
  EXPECT_EQ(PixelOf(p, 1, 1).a, 40);
}

TEST_F(Companion, UnreadableOrUndecodablePictureIsLoggedByName) {
  testing_support::WriteFile(Path("junk.png"), "junk");
  kit::DecodedPicture p;
  // The two loads fail at different stages, one for want of a file and one because the content is
  // no picture, and both must name the file in the log.
  EXPECT_FALSE(kit::LoadPictureFile(Path("missing.bmp").string(), &p));
  EXPECT_FALSE(kit::LoadPictureFile(Path("junk.png").string(), &p));
  EXPECT_NE(Log().find("missing.bmp"), std::string::npos);
  EXPECT_NE(Log().find("junk.png"), std::string::npos);
}

}  // namespace
