// The yardstick for the game's performance figures: a plain SDL2 program that
// draws what the game draws, where the game draws it, with SDL's own renderer
// (default renderer flags, one texture per picture, blending for the player).
// It runs the game's own frame logic, idle or with the throw button held, and
// links nothing of the kit: only SDL2 and libpng.
//
// Modes (one argument each):
//   --paced              one frame per display refresh, paced the way the kit
//                        paces PresentFrame (after the drawing, an absolute
//                        sleep to the next point of a grid of the refresh
//                        period, anchored at the first present), until
//                        SIGTERM/SIGINT or the window closes;
//   --unthrottled W N    W warm-up frames, then N measured frames as fast as
//                        they go; prints "frames N cpu_ns C wall_ns W";
//   --first-frame        presents one frame, prints "first_frame_ns T" (the
//                        CLOCK_MONOTONIC time just after the present), ends;
//   --vsync W S          the renderer made with SDL_RENDERER_PRESENTVSYNC
//                        and no pacing of its own; after W warm-up frames,
//                        the times between the returns of SDL_RenderPresent
//                        for S seconds: "interval_list d1,d2,..." (us).
//   --throw              holds the throw button (the square flies again and
//                        again); otherwise the pad is idle.
// Pictures are read from the working directory, by the game's file names.
// Every mode also prints "renderer NAME". Exit code 0, or 1 on a failure.
#include <png.h>
#include <time.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;
extern "C" void OnStop(int) { g_stop = 1; }

std::int64_t ClockNs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
struct TextureDeleter {
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
struct RendererDeleter {
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;
using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Decodes a PNG into 8-bit RGBA with libpng's own transformations.
SurfacePtr LoadPng(const char* path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return nullptr;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return nullptr;
  }
  SurfacePtr surface;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return nullptr;
  }
  png_init_io(png, file.get());
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  const int w = static_cast<int>(png_get_image_width(png, info));
  const int h = static_cast<int>(png_get_image_height(png, info));
  surface.reset(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
  if (!surface) {
    png_destroy_read_struct(&png, &info, nullptr);
    return nullptr;
  }
  rows.resize(static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) rows[y] = static_cast<png_bytep>(surface->pixels) + y * surface->pitch;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return surface;
}

TexturePtr MakeTexture(SDL_Renderer* renderer, SDL_Surface* surface, SDL_BlendMode blend) {
  if (surface == nullptr) return nullptr;
  TexturePtr texture(SDL_CreateTextureFromSurface(renderer, surface));
  if (texture) SDL_SetTextureBlendMode(texture.get(), blend);
  return texture;
}

// The game's state and its per-frame update, the same arithmetic in the same
// order as the game loop.
struct GameState {
  double player_x = 160;
  double player_y = 120;
  double jump_count = 0;
  double jump_height = 0;
  double shot_count = 0;
  double shot_x = 0;
  double shot_y = 0;
  double shot_height = 0;

  void Step(int pad) {
    if (pad & 0x8) player_y -= 8;
    if (pad & 0x1) player_y += 8;
    if (pad & 0x2) player_x -= 8;
    if (pad & 0x4) player_x += 8;
    if (jump_count == 0 && (pad & 0x40)) jump_count = 1;
    if (jump_count > 0) {
      jump_height = (-0.025 * jump_count) * jump_count + 3 * jump_count;
      jump_count += 1;
      if (jump_height < 0) {
        jump_count = 0;
        jump_height = 0;
      }
    }
    if (shot_count == 0) {
      if (pad & 0x20) shot_count += 1;
      shot_x = player_x + 70;
      shot_y = player_y + 100;
      shot_height = jump_height;
    }
    if (shot_count > 0) {
      shot_x = shot_x - shot_count * 6;
      if (shot_x < -100) shot_count = 0;
    }
  }
};

struct Demo {
  std::unique_ptr<SDL_Window, WindowDeleter> window;
  std::unique_ptr<SDL_Renderer, RendererDeleter> renderer;
  TexturePtr player, background, shadow;
  GameState game;
  int pad = 0;
  bool closed = false;

  // One loop iteration up to the present: the pump, the update, the drawing.
  void Prepare() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      if (event.type == SDL_QUIT) closed = true;
    }
    SDL_Renderer* r = renderer.get();
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    game.Step(pad);
    const SDL_Rect bg{0, 0, 640, 480};
    SDL_RenderCopy(r, background.get(), nullptr, &bg);
    const SDL_Rect sh{static_cast<int>(game.player_x), static_cast<int>(game.player_y + 200), 320, 120};
    SDL_RenderCopy(r, shadow.get(), nullptr, &sh);
    const SDL_Rect pl{static_cast<int>(game.player_x), static_cast<int>(game.player_y - game.jump_height * 5 / 3),
                      320, 240};
    SDL_RenderCopy(r, player.get(), nullptr, &pl);
    if (game.shot_count > 0) {
      const double top = game.shot_y - game.shot_height * 5 / 3;
      const int x1 = static_cast<int>(game.shot_x);
      const int y1 = static_cast<int>(top);
      const SDL_Rect sq{x1, y1, static_cast<int>(game.shot_x + 50) - x1, static_cast<int>(top + 50) - y1};
      SDL_SetRenderDrawColor(r, 255, 0, 0, 255);
      SDL_RenderFillRect(r, &sq);
    }
  }
  void Present() { SDL_RenderPresent(renderer.get()); }
  void Frame() {
    Prepare();
    Present();
  }
};

int Fail(const char* what) {
  std::fprintf(stderr, "reference_sdl_demo: %s: %s\n", what, SDL_GetError());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  enum class Mode { kPaced, kUnthrottled, kFirstFrame, kVsync } mode = Mode::kPaced;
  long warmup = 0, frames = 0;
  double vsync_seconds = 0;
  bool hold_throw = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--paced") {
      mode = Mode::kPaced;
    } else if (arg == "--first-frame") {
      mode = Mode::kFirstFrame;
    } else if (arg == "--unthrottled" && i + 2 < argc) {
      mode = Mode::kUnthrottled;
      warmup = std::strtol(argv[++i], nullptr, 10);
      frames = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--vsync" && i + 2 < argc) {
      mode = Mode::kVsync;
      warmup = std::strtol(argv[++i], nullptr, 10);
      vsync_seconds = std::strtod(argv[++i], nullptr);
    } else if (arg == "--throw") {
      hold_throw = true;
    } else {
      std::fprintf(stderr, "usage: %s [--paced | --unthrottled W N | --first-frame | --vsync W S] [--throw]\n", argv[0]);
      return 2;
    }
  }
  std::signal(SIGTERM, OnStop);
  std::signal(SIGINT, OnStop);

  if (SDL_Init(SDL_INIT_VIDEO) != 0) return Fail("SDL_Init");
  int result = 0;
  {
    Demo demo;
    demo.pad = hold_throw ? 0x20 : 0;
    demo.window.reset(SDL_CreateWindow("Reference", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0));
    if (!demo.window) return Fail("SDL_CreateWindow");
    demo.renderer.reset(
        SDL_CreateRenderer(demo.window.get(), -1, mode == Mode::kVsync ? SDL_RENDERER_PRESENTVSYNC : 0));
    if (!demo.renderer) return Fail("SDL_CreateRenderer");
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(demo.renderer.get(), &info);

    SurfacePtr jiki = LoadPng("jiki.png");
    SurfacePtr haikei(SDL_LoadBMP("haikei_white.bmp"));
    SurfacePtr kage(SDL_LoadBMP("kage.bmp"));
    if (!jiki || !haikei || !kage) return Fail("a picture could not be loaded");
    demo.player = MakeTexture(demo.renderer.get(), jiki.get(), SDL_BLENDMODE_BLEND);
    demo.background = MakeTexture(demo.renderer.get(), haikei.get(), SDL_BLENDMODE_NONE);
    demo.shadow = MakeTexture(demo.renderer.get(), kage.get(), SDL_BLENDMODE_NONE);
    if (!demo.player || !demo.background || !demo.shadow) return Fail("SDL_CreateTextureFromSurface");
    // The pictures live on in the textures only, as they would in a program
    // written this way.
    jiki.reset();
    haikei.reset();
    kage.reset();

    std::printf("renderer %s\n", info.name);
    switch (mode) {
      case Mode::kFirstFrame:
        demo.Frame();
        std::printf("first_frame_ns %lld\n", static_cast<long long>(ClockNs(CLOCK_MONOTONIC)));
        break;
      case Mode::kUnthrottled: {
        for (long i = 0; i < warmup; ++i) demo.Frame();
        const std::int64_t cpu0 = ClockNs(CLOCK_PROCESS_CPUTIME_ID);
        const std::int64_t wall0 = ClockNs(CLOCK_MONOTONIC);
        for (long i = 0; i < frames; ++i) demo.Frame();
        const std::int64_t cpu1 = ClockNs(CLOCK_PROCESS_CPUTIME_ID);
        const std::int64_t wall1 = ClockNs(CLOCK_MONOTONIC);
        std::printf("frames %ld cpu_ns %lld wall_ns %lld\n", frames, static_cast<long long>(cpu1 - cpu0),
                    static_cast<long long>(wall1 - wall0));
        break;
      }
      case Mode::kVsync: {
        for (long i = 0; i < warmup; ++i) demo.Frame();
        std::int64_t last = ClockNs(CLOCK_MONOTONIC);
        const std::int64_t end = last + static_cast<std::int64_t>(vsync_seconds * 1e9);
        std::printf("interval_list ");
        for (const char* separator = ""; last < end && g_stop == 0 && !demo.closed; separator = ",") {
          demo.Frame();
          const std::int64_t now = ClockNs(CLOCK_MONOTONIC);
          std::printf("%s%lld", separator, static_cast<long long>((now - last) / 1000));
          last = now;
        }
        std::printf("\n");
        break;
      }
      case Mode::kPaced: {
        // The kit's pacing: the display's refresh period (60 Hz where none
        // is reported), absolute sleeps to the next point of a grid
        // anchored at the first frame.
        SDL_DisplayMode display{};
        const int refresh =
            SDL_GetWindowDisplayMode(demo.window.get(), &display) == 0 ? display.refresh_rate : 0;
        const std::int64_t period = 1'000'000'000 / (refresh > 0 ? refresh : 60);
        std::int64_t anchor = 0;
        while (g_stop == 0 && !demo.closed) {
          demo.Prepare();
          const std::int64_t now = ClockNs(CLOCK_MONOTONIC);
          if (anchor == 0) anchor = now;
          const std::int64_t next = anchor + ((now - anchor) / period + 1) * period;
          const timespec deadline{static_cast<time_t>(next / 1'000'000'000), static_cast<long>(next % 1'000'000'000)};
          while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR && g_stop == 0) {
          }
          demo.Present();
        }
        break;
      }
    }
    std::fflush(stdout);
  }
  SDL_Quit();
  return result;
}
