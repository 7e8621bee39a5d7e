// Draws the demo's three pictures from code and writes them into a folder
// (default: assets/ under the current directory):
//
//   jiki.png          320x240 RGBA  the player: a small ninja facing left,
//                                   transparent around it
//   haikei_white.bmp  640x480 24-bit a light background: a pale sky band with
//                                   soft clouds over a plain floor colour
//   kage.bmp          320x120 24-bit a soft shadow on the plain floor colour,
//                                   so the opaque rectangle it is drawn as
//                                   blends into the floor
//
// and, given a second folder, the picture of the kit's example program:
//
//   ball.png          64x64 RGBA    a shaded orange ball, transparent around it
//
// and the program's icon, the ninja's head, into icon/ under the first folder:
//
//   icon/ActionDemo-16.png ... ActionDemo-256.png   16, 32, 48 and 256 square, RGBA
//   icon/ActionDemo.ico                             the four PNGs in one icon file
//
// Shapes are signed distance functions (negative inside), sampled 4x4 per
// pixel for smooth edges. The output is a pure function of this file: run it
// again and the files come out byte for byte the same.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rgb {
  double r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb Scale(Rgb c, double k) { return {c.r * k, c.g * k, c.b * k}; }

std::uint8_t ToByte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// --- signed distances --------------------------------------------------------

double Circle(double x, double y, double cx, double cy, double r) { return std::hypot(x - cx, y - cy) - r; }

// A close approximation, exact on the axes; good enough for outlines a few
// pixels wide.
double Ellipse(double x, double y, double cx, double cy, double rx, double ry) {
  const double dx = (x - cx) / rx;
  const double dy = (y - cy) / ry;
  return (std::hypot(dx, dy) - 1.0) * std::min(rx, ry);
}

// A segment from (ax, ay) to (bx, by) thickened by r.
double Capsule(double x, double y, double ax, double ay, double bx, double by, double r) {
  const double px = x - ax, py = y - ay, vx = bx - ax, vy = by - ay;
  const double t = std::clamp((px * vx + py * vy) / (vx * vx + vy * vy), 0.0, 1.0);
  return std::hypot(px - vx * t, py - vy * t) - r;
}

double Box(double x, double y, double cx, double cy, double hw, double hh) {
  const double dx = std::abs(x - cx) - hw;
  const double dy = std::abs(y - cy) - hh;
  return std::hypot(std::max(dx, 0.0), std::max(dy, 0.0)) + std::min(std::max(dx, dy), 0.0);
}

// --- the player --------------------------------------------------------------

constexpr Rgb kInk{34, 30, 52};         // outlines and eyes
constexpr Rgb kSuit{52, 70, 128};       // hood, body, limbs
constexpr Rgb kSkin{252, 214, 180};
constexpr Rgb kRed{222, 48, 52};        // headband and its tails
constexpr Rgb kBelt{214, 164, 64};
constexpr Rgb kBoot{70, 52, 44};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlush{246, 150, 150};
constexpr double kOutline = 3.0;

struct Layer {
  std::function<double(double, double)> distance;
  Rgb fill;
  bool outlined;
  double opacity;
  bool head = false;  // part of the head, which alone makes the icon
  // Light from the upper left: a centre and radius for a soft sphere shading,
  // or radius 0 for a flat fill.
  double light_cx = 0, light_cy = 0, light_r = 0;
};

std::vector<Layer> PlayerLayers() {
  using namespace std::placeholders;
  std::vector<Layer> layers;
  auto add = [&](std::function<double(double, double)> d, Rgb fill, bool outlined = true, double opacity = 1.0) {
    layers.push_back(Layer{std::move(d), fill, outlined, opacity});
    return &layers.back();
  };
  auto head = [&](std::size_t from) {
    for (std::size_t i = from; i < layers.size(); ++i) layers[i].head = true;
  };
  auto shade = [](Layer* layer, double cx, double cy, double r) {
    layer->light_cx = cx;
    layer->light_cy = cy;
    layer->light_r = r;
  };

  // Back to front. The ninja faces left, where it throws.
  // Headband tails, fluttering behind the head.
  std::size_t first = layers.size();
  add(
      [](double x, double y) {
        return std::min(Capsule(x, y, 206, 62, 246, 44, 8), Capsule(x, y, 244, 45, 282, 60, 6.5));
      },
      kRed);
  add(
      [](double x, double y) {
        return std::min(Capsule(x, y, 206, 68, 240, 80, 7), Capsule(x, y, 239, 80, 268, 98, 5.5));
      },
      kRed);
  head(first);
  // Back arm and hand.
  add([](double x, double y) { return Capsule(x, y, 192, 148, 214, 178, 11); }, Scale(kSuit, 0.8));
  add([](double x, double y) { return Circle(x, y, 217, 184, 10.5); }, Scale(kSkin, 0.9));
  // Back leg and boot.
  add([](double x, double y) { return Capsule(x, y, 178, 188, 186, 214, 13); }, Scale(kSuit, 0.8));
  add([](double x, double y) { return Ellipse(x, y, 192, 220, 20, 10); }, kBoot);
  // Body with its belt.
  shade(add([](double x, double y) { return Ellipse(x, y, 166, 164, 45, 42); }, kSuit), 150, 140, 70);
  add(
      [](double x, double y) {
        return std::max(Box(x, y, 166, 178, 60, 6.5), Ellipse(x, y, 166, 164, 45 - kOutline, 42 - kOutline));
      },
      kBelt, false);
  add([](double x, double y) { return Box(x, y, 150, 178, 6, 8); }, Scale(kBelt, 0.85));
  // Front leg and boot.
  add([](double x, double y) { return Capsule(x, y, 146, 190, 140, 214, 13); }, kSuit);
  add([](double x, double y) { return Ellipse(x, y, 133, 220, 21, 10.5); }, kBoot);
  // Head: the hood, the face opening, the headband across the forehead.
  first = layers.size();
  shade(add([](double x, double y) { return Circle(x, y, 160, 88, 54); }, kSuit), 138, 62, 80);
  add([](double x, double y) { return Ellipse(x, y, 138, 98, 38, 24); }, kSkin);
  add([](double x, double y) { return std::max(Box(x, y, 160, 61, 70, 7.5), Circle(x, y, 160, 88, 54 - kOutline)); },
      kRed, false);
  add([](double x, double y) { return Circle(x, y, 207, 65, 7); }, Scale(kRed, 0.85));
  // Eyes looking left, with a glint each, and rosy cheeks.
  add([](double x, double y) { return Ellipse(x, y, 122, 96, 6, 9.5); }, kInk, false);
  add([](double x, double y) { return Ellipse(x, y, 152, 96, 6, 9.5); }, kInk, false);
  add([](double x, double y) { return Circle(x, y, 120, 92, 2.3); }, kWhite, false);
  add([](double x, double y) { return Circle(x, y, 150, 92, 2.3); }, kWhite, false);
  // A small smile: a thin ring cut to its lower half.
  add([](double x, double y) { return std::max(std::abs(Circle(x, y, 137, 106, 6)) - 1.3, 106 - y); }, kInk, false);
  add([](double x, double y) { return Ellipse(x, y, 112, 110, 7, 4); }, kBlush, false, 0.6);
  add([](double x, double y) { return Ellipse(x, y, 163, 110, 7, 4); }, kBlush, false, 0.6);
  head(first);
  // Front arm, stretched out to the left in the throwing pose.
  add([](double x, double y) { return Capsule(x, y, 134, 146, 104, 128, 11); }, kSuit);
  add([](double x, double y) { return Circle(x, y, 96, 124, 11); }, kSkin);
  return layers;
}

// Straight (not premultiplied) RGBA.
struct Rgba {
  double r, g, b, a;
};

// One sample point: each layer is painted over the ones behind it.
Rgba PaintSample(const std::vector<Layer>& layers, double x, double y) {
  Rgba out{0, 0, 0, 0};  // premultiplied while painting
  for (const Layer& layer : layers) {
    const double d = layer.distance(x, y);
    if (d >= 0) continue;
    Rgb colour = layer.fill;
    if (layer.outlined && d > -kOutline) {
      colour = kInk;
    } else if (layer.light_r > 0) {
      const double t = std::min(std::hypot(x - layer.light_cx, y - layer.light_cy) / layer.light_r, 1.0);
      colour = Mix(Scale(layer.fill, 1.25), Scale(layer.fill, 0.82), t);
    }
    const double a = layer.opacity;
    out = {colour.r * a + out.r * (1 - a), colour.g * a + out.g * (1 - a), colour.b * a + out.b * (1 - a),
           a + out.a * (1 - a)};
  }
  return out;
}

// Paints the layers into a width x height picture whose pixel (0, 0) starts at
// (left, top) of the drawing and spans `scale` drawing units.
std::vector<std::uint8_t> DrawLayers(const std::vector<Layer>& layers, int width, int height, double left = 0,
                                     double top = 0, double scale = 1) {
  constexpr int kGrid = 4;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Rgba sum{0, 0, 0, 0};
      for (int sy = 0; sy < kGrid; ++sy) {
        for (int sx = 0; sx < kGrid; ++sx) {
          const Rgba s = PaintSample(layers, left + (x + (sx + 0.5) / kGrid) * scale,
                                     top + (y + (sy + 0.5) / kGrid) * scale);
          sum = {sum.r + s.r, sum.g + s.g, sum.b + s.b, sum.a + s.a};
        }
      }
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      const double a = sum.a / (kGrid * kGrid);
      const std::uint8_t alpha = ToByte(a * 255);
      if (alpha == 0) continue;  // fully transparent pixels stay (0, 0, 0, 0)
      p[0] = ToByte(sum.r / sum.a);
      p[1] = ToByte(sum.g / sum.a);
      p[2] = ToByte(sum.b / sum.a);
      p[3] = alpha;
    }
  }
  return rgba;
}

std::vector<std::uint8_t> DrawPlayer(int width, int height) { return DrawLayers(PlayerLayers(), width, height); }

// The icon: the head alone, with the roots of its headband tails, in a square
// around the hood.
std::vector<std::uint8_t> DrawIcon(int size) {
  std::vector<Layer> layers = PlayerLayers();
  std::erase_if(layers, [](const Layer& layer) { return !layer.head; });
  constexpr double kLeft = 95, kTop = 18, kSide = 142;
  return DrawLayers(layers, size, size, kLeft, kTop, kSide / size);
}

// --- background and shadow ---------------------------------------------------

constexpr Rgb kFloor{246, 245, 240};  // the plain colour the shadow sits on
constexpr Rgb kSkyTop{206, 226, 246};
constexpr double kSkyBottom = 150;  // the sky band fades into the floor by this row

// Soft white clouds in the sky band: centre, half width, half height.
struct Cloud {
  double cx, cy, rx, ry;
};
constexpr Cloud kClouds[] = {
    {92, 44, 56, 15}, {128, 34, 34, 14}, {400, 58, 66, 14}, {440, 48, 36, 13}, {560, 26, 40, 10},
};

Rgb BackgroundAt(double x, double y) {
  if (y >= kSkyBottom) return kFloor;
  const double t = y / kSkyBottom;
  Rgb c = Mix(kSkyTop, kFloor, t * t * (3 - 2 * t));
  for (const Cloud& cloud : kClouds) {
    const double d = std::hypot((x - cloud.cx) / cloud.rx, (y - cloud.cy) / cloud.ry);
    if (d < 1.4) c = Mix(c, {255, 255, 255}, 0.85 * std::clamp((1.4 - d) / 0.5, 0.0, 1.0));
  }
  return c;
}

std::vector<std::uint8_t> DrawBackground(int width, int height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = BackgroundAt(x + 0.5, y + 0.5);
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = ToByte(c.r);
      p[1] = ToByte(c.g);
      p[2] = ToByte(c.b);
    }
  }
  return rgb;
}

// The shadow is drawn 200 rows below the player picture's top, so its row 30
// is the picture's row 230, just under the boots.
std::vector<std::uint8_t> DrawShadow(int width, int height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  const Rgb dark = Scale(kFloor, 0.62);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double d = std::hypot((x + 0.5 - 162) / 78, (y + 0.5 - 26) / 15);
      // Smooth fall-off from the centre to nothing at 1.6 radii; the border
      // of the picture is exactly the floor colour.
      const double t = std::clamp(1.0 - d / 1.6, 0.0, 1.0);
      const Rgb c = Mix(kFloor, dark, t * t * (3 - 2 * t));
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = ToByte(c.r);
      p[1] = ToByte(c.g);
      p[2] = ToByte(c.b);
    }
  }
  return rgb;
}

// A ball lit from the upper left, its edge smoothed into the transparent
// surround.
std::vector<std::uint8_t> DrawBall(int size) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  const double c = size / 2.0;
  const double r = size / 2.0 - 2;
  const Rgb lit{255, 176, 64};
  const Rgb shade{150, 60, 10};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double d = Circle(x + 0.5, y + 0.5, c, c, r);
      const double cover = std::clamp(0.5 - d, 0.0, 1.0);
      const double light = std::clamp(std::hypot(x + 0.5 - c * 0.7, y + 0.5 - c * 0.7) / (r * 1.6), 0.0, 1.0);
      const Rgb col = Mix(lit, shade, light);
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      p[0] = ToByte(col.r);
      p[1] = ToByte(col.g);
      p[2] = ToByte(col.b);
      p[3] = ToByte(cover * 255);
    }
  }
  return rgba;
}

// --- writers -------------------------------------------------------------------

bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

std::vector<std::uint8_t> EncodePng(int width, int height, const std::vector<std::uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr) == 0) return {};
  std::vector<std::uint8_t> out(size);
  if (png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr) == 0) return {};
  out.resize(size);
  return out;
}

bool WritePng(const std::filesystem::path& path, int width, int height, const std::vector<std::uint8_t>& rgba) {
  const std::vector<std::uint8_t> png = EncodePng(width, height, rgba);
  return !png.empty() && WriteFile(path, png);
}

void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An uncompressed 24-bit BMP (BITMAPINFOHEADER), rows bottom-up in B, G, R.
bool WriteBmp(const std::filesystem::path& path, int width, int height, const std::vector<std::uint8_t>& rgb) {
  const std::uint32_t row = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  const std::uint32_t data_size = row * static_cast<std::uint32_t>(height);
  std::vector<std::uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  PutLe(out, 54 + data_size, 4);
  PutLe(out, 0, 4);
  PutLe(out, 54, 4);
  PutLe(out, 40, 4);
  PutLe(out, static_cast<std::uint32_t>(width), 4);
  PutLe(out, static_cast<std::uint32_t>(height), 4);
  PutLe(out, 1, 2);
  PutLe(out, 24, 2);
  PutLe(out, 0, 4);  // no compression
  PutLe(out, data_size, 4);
  PutLe(out, 2835, 4);  // 72 dpi
  PutLe(out, 2835, 4);
  PutLe(out, 0, 4);
  PutLe(out, 0, 4);
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      out.push_back(p[2]);
      out.push_back(p[1]);
      out.push_back(p[0]);
    }
    for (std::uint32_t pad = static_cast<std::uint32_t>(width) * 3; pad < row; ++pad) out.push_back(0);
  }
  return WriteFile(path, out);
}

// The icon at each size as a PNG, and an .ico holding those same PNGs: a
// 6-byte header (0, type 1, count), one 16-byte entry per image (width and
// height with 0 for 256, no palette, 1 plane, 32 bits, byte size, offset),
// then the images one after another.
bool WriteIcons(const std::filesystem::path& dir) {
  constexpr int kSizes[] = {16, 32, 48, 256};
  constexpr std::uint32_t kCount = sizeof kSizes / sizeof kSizes[0];
  std::vector<std::uint8_t> ico;
  PutLe(ico, 0, 2);
  PutLe(ico, 1, 2);
  PutLe(ico, kCount, 2);
  std::vector<std::uint8_t> images;
  bool ok = true;
  for (const int size : kSizes) {
    const std::vector<std::uint8_t> png = EncodePng(size, size, DrawIcon(size));
    ok &= !png.empty() && WriteFile(dir / ("ActionDemo-" + std::to_string(size) + ".png"), png);
    const std::uint32_t side = size >= 256 ? 0 : static_cast<std::uint32_t>(size);
    PutLe(ico, side, 1);
    PutLe(ico, side, 1);
    PutLe(ico, 0, 2);  // no palette, reserved
    PutLe(ico, 1, 2);
    PutLe(ico, 32, 2);
    PutLe(ico, static_cast<std::uint32_t>(png.size()), 4);
    PutLe(ico, 6 + 16 * kCount + static_cast<std::uint32_t>(images.size()), 4);
    images.insert(images.end(), png.begin(), png.end());
  }
  ico.insert(ico.end(), images.begin(), images.end());
  return ok && WriteFile(dir / "ActionDemo.ico", ico);
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path dir = argc > 1 ? argv[1] : "assets";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  bool ok = true;
  ok &= WritePng(dir / "jiki.png", 320, 240, DrawPlayer(320, 240));
  ok &= WriteBmp(dir / "haikei_white.bmp", 640, 480, DrawBackground(640, 480));
  ok &= WriteBmp(dir / "kage.bmp", 320, 120, DrawShadow(320, 120));
  if (!ok) {
    std::fprintf(stderr, "make_assets: could not write the pictures into %s\n", dir.c_str());
    return 1;
  }
  std::printf("Wrote jiki.png, haikei_white.bmp and kage.bmp into %s\n", dir.c_str());
  std::filesystem::create_directories(dir / "icon", ec);
  if (!WriteIcons(dir / "icon")) {
    std::fprintf(stderr, "make_assets: could not write the icon into %s\n", (dir / "icon").c_str());
    return 1;
  }
  std::printf("Wrote the icon into %s\n", (dir / "icon").c_str());
  if (argc > 2) {
    const std::filesystem::path example_dir = argv[2];
    if (!WritePng(example_dir / "ball.png", 64, 64, DrawBall(64))) {
      std::fprintf(stderr, "make_assets: could not write ball.png into %s\n", example_dir.c_str());
      return 1;
    }
    std::printf("Wrote ball.png into %s\n", example_dir.c_str());
  }
  return 0;
}
