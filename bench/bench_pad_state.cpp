// GetPadState(0x1001) on the cached path (same clock tick, nothing
// signalled) and on a new tick (keyboard and joypad read again), against the
// call lock alone as the reference; and the proof that a refresh allocates
// nothing: every malloc in the process is counted while the refreshes run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "input/joypad.h"
#include "input/key_codes.h"
#include "input/pad_state.h"
#include "tests/support/kit_test_hooks.h"
#include "tests/support/scripted_devices.h"
#include "input/sdl_devices.h"
#include "core/call_lock.h"
#include "platform/kit_internal.h"
#include <actionkit.h>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {
std::atomic<long> g_allocations{0};
}

// Every allocation of the process (operator new ends here too, and so do
// SDL's) goes through these.
extern "C" void* malloc(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}

namespace {

// Scripted keyboard with Left and C held and one joypad with button 2 held,
// read by GetPadState through a run without a window.
kit::ScriptedDevices* StartScripted() {
  kit::EndInput();
  kit::ScriptedDevices* devices = kit::UseScriptedDevices();
  devices->AddJoypad();
  kit::MakeRunWithoutWindow();
  kit::InitInput();
  devices->SetKey(kKeyLeft, true);
  devices->SetKey(kKeyC, true);
  devices->SetJoypadButton(0, 2, true);
  devices->AdvanceClock(1);
  return devices;
}

void CheckMask(benchmark::State& state, PadState mask) {
  if (mask != (0x2 | 0x40 | 0x20)) state.SkipWithError("unexpected pad state");
}

void BM_Reference_CallLockOnly(benchmark::State& state) {
  for (auto _ : state) {
    kit::CallGuard guard(kit::TheCallLock());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Reference_CallLockOnly);

void BM_GetPadState_Cached(benchmark::State& state) {
  StartScripted();
  CheckMask(state, GetPadState(0x1001));
  for (auto _ : state) benchmark::DoNotOptimize(GetPadState(0x1001));
  kit::EndInput();
}
BENCHMARK(BM_GetPadState_Cached);

// The parts of the cached call: no source at all, and the keyboard alone.
void BM_GetPadState_Cached_Source(benchmark::State& state) {
  StartScripted();
  const int source = static_cast<int>(state.range(0));
  GetPadState(source);
  for (auto _ : state) benchmark::DoNotOptimize(GetPadState(source));
  kit::EndInput();
}
BENCHMARK(BM_GetPadState_Cached_Source)->Arg(0)->Arg(0x1000)->Arg(1);

void BM_GetPadState_NewTick(benchmark::State& state) {
  kit::ScriptedDevices* devices = StartScripted();
  CheckMask(state, GetPadState(0x1001));
  const int reads_before = devices->keyboard_reads();
  const long allocations_before = g_allocations.load();
  for (auto _ : state) {
    devices->AdvanceClock(1);
    benchmark::DoNotOptimize(GetPadState(0x1001));
  }
  const long allocations = g_allocations.load() - allocations_before;
  const int reads = devices->keyboard_reads() - reads_before;
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["keyboard_reads_per_call"] = static_cast<double>(reads) / static_cast<double>(state.iterations());
  if (allocations != 0) state.SkipWithError("a refresh allocated");
  kit::EndInput();
}
BENCHMARK(BM_GetPadState_NewTick);

// The SDL backend's keyboard read: SDL's key state by scancode translated to
// the 256 key codes.
void BM_SdlKeyboardRead(benchmark::State& state) {
  auto devices = kit::MakeSdlDevices();
  devices->AcquireKeyboard();
  std::uint8_t keys[256];
  const long allocations_before = g_allocations.load();
  for (auto _ : state) {
    devices->ReadKeyboard(keys);
    benchmark::DoNotOptimize(keys);
  }
  const long allocations = g_allocations.load() - allocations_before;
  state.counters["allocations"] = static_cast<double>(allocations);
  if (allocations != 0) state.SkipWithError("a keyboard read allocated");
}
BENCHMARK(BM_SdlKeyboardRead);

// The SDL backend's joypad poll and read, on a virtual joystick.
void BM_SdlJoypadPollAndRead(benchmark::State& state) {
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0 ||
      SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 32, 1) < 0) {
    state.SkipWithError("no virtual joystick");
    return;
  }
  auto devices = kit::MakeSdlDevices();
  devices->CreateService();
  const int handle = devices->OpenJoypad(0);
  devices->SetJoypadRange(handle, kit::JoypadAxis::kX, -1000, 1000);
  devices->SetJoypadRange(handle, kit::JoypadAxis::kY, -1000, 1000);
  devices->AcquireJoypad(handle);
  kit::JoypadState joypad{};
  const long allocations_before = g_allocations.load();
  for (auto _ : state) {
    devices->PollJoypad(handle);
    devices->ReadJoypad(handle, &joypad);
    benchmark::DoNotOptimize(joypad);
  }
  const long allocations = g_allocations.load() - allocations_before;
  state.counters["allocations"] = static_cast<double>(allocations);
  if (allocations != 0) state.SkipWithError("a joypad read allocated");
  devices->ReleaseJoypad(handle);
  devices->ReleaseService();
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}
BENCHMARK(BM_SdlJoypadPollAndRead);

}  // namespace

BENCHMARK_MAIN();
