// One presented frame: the kit's clear + present of its back buffer against
// a plain SDL2 program presenting the same 640x480 frame through SDL's
// renderer (streaming texture, vertical blank off). Both in this process,
// one after the other, on the display in DISPLAY; CPU time is the whole
// process's, since SDL's renderer may work on threads of its own.
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <actionkit.h>
#include "tests/support/kit_test_hooks.h"

namespace {

void BM_KitClearAndPresent(benchmark::State& state) {
  char dir[] = "/tmp/actiondemo-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0 || InitPlatform() != 0) {
    state.SkipWithError("InitPlatform failed (no display?)");
    return;
  }
  kit::SetPresentPacing(false);
  SetDrawTarget(kDrawTargetBackBuffer);
  for (auto _ : state) {
    ClearDrawTarget();
    PresentFrame();
  }
  EndPlatform();
}
BENCHMARK(BM_KitClearAndPresent)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PlainSdlClearAndPresent(benchmark::State& state) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("SDL_Init failed");
    return;
  }
  SDL_Window* window = SDL_CreateWindow("Reference", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  SDL_Texture* texture =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, 640, 480);
  if (window == nullptr || renderer == nullptr || texture == nullptr) {
    state.SkipWithError("SDL renderer set-up failed");
    SDL_Quit();
    return;
  }
  std::vector<std::uint32_t> frame(640 * 480);
  for (auto _ : state) {
    std::fill(frame.begin(), frame.end(), 0u);
    SDL_UpdateTexture(texture, nullptr, frame.data(), 640 * 4);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  state.SetLabel(info.name);
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
}
BENCHMARK(BM_PlainSdlClearAndPresent)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
