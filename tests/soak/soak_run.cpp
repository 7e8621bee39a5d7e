// Soak run: the real game loop for a million frames (or as many as given)
// on SDL's offscreen driver with presentation unthrottled and scripted
// input that walks, jumps and throws all the time. Memory, open file
// descriptors, the kit's tracked blocks and the log's size are read at
// frame 1000 and at the last frame; any growth fails the run.
//
//   soak_run [frames]
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "game/action_demo.h"
#include "tests/support/scripted_devices.h"
#include "core/app_log.h"
#include "tests/support/kit_test_hooks.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct Sample {
  long frame = 0;
  long resident_kib = 0;
  int open_fds = 0;
  std::uintmax_t log_bytes = 0;
  std::size_t tracked_bytes = 0;
};

long ResidentKib() {
  long pages_total = 0, pages_resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  if (std::fscanf(statm, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = -1;
  std::fclose(statm);
  return pages_resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

int OpenFds() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

Sample Take(long frame, const fs::path& log) {
  std::error_code ignored;
  return Sample{frame, ResidentKib(), OpenFds(), fs::file_size(log, ignored), kit::TrackedBytesHeld()};
}

// Keys by frame: walk right and back, jump now and then, throw often. Key
// codes: C 0x2E (jump), X 0x2D (throw), Left 0xCB, Right 0xCD, Up 0xC8,
// Down 0xD0, Escape 0x01.
void ScriptKeys(kit::ScriptedDevices* devices, long frame) {
  const long phase = frame % 480;
  devices->SetKey(0xCD, phase < 120);
  devices->SetKey(0xCB, phase >= 120 && phase < 240);
  devices->SetKey(0xC8, phase >= 240 && phase < 250);
  devices->SetKey(0xD0, phase >= 250 && phase < 260);
  devices->SetKey(0x2E, frame % 300 < 10);
  devices->SetKey(0x2D, frame % 50 < 3);
}

}  // namespace

int main(int argc, char** argv) {
  const long frames = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  if (frames < 2000) {
    std::fprintf(stderr, "soak_run: at least 2000 frames\n");
    return 2;
  }
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  testing_support::TempDir work;
  for (const char* name : {"jiki.png", "haikei_white.bmp", "kage.bmp"}) {
    fs::copy_file(testing_support::SourceDir() / "assets" / name, work / name);
  }
  testing_support::ScopedChdir cwd(work.path());
  const fs::path log = work / "AppLog.txt";

  kit::ScriptedDevices* devices = kit::UseScriptedDevices();
  kit::SetPresentPacing(false);
  long frame = 0;
  Sample early, late;
  kit::SetFrameObserver([&](const kit::Surface&) {
    ++frame;
    if (frame == 1000) early = Take(frame, log);
    if (frame == frames) {
      late = Take(frame, log);
      devices->SetKey(0x01, true);  // Escape: the loop ends before the next frame
    } else {
      ScriptKeys(devices, frame);
    }
    devices->AdvanceClock(1);
  });
  const int exit_code = GameMain();
  kit::SetFrameObserver(nullptr);

  std::printf("soak: %ld frames, exit code %d\n", frame, exit_code);
  std::printf("%-10s %14s %9s %10s %14s\n", "frame", "resident KiB", "open fds", "log bytes", "tracked bytes");
  for (const Sample& s : {early, late}) {
    std::printf("%-10ld %14ld %9d %10ju %14zu\n", s.frame, s.resident_kib, s.open_fds, s.log_bytes, s.tracked_bytes);
  }
  // A little room for the allocator's own bookkeeping; a leak of even a
  // byte per frame would be ~1 MiB here.
  constexpr long kResidentSlackKib = 512;
  const bool flat = exit_code == 0 && frame == frames && late.resident_kib - early.resident_kib <= kResidentSlackKib &&
                    late.open_fds == early.open_fds && late.log_bytes == early.log_bytes &&
                    late.tracked_bytes == early.tracked_bytes;
  std::printf("soak: %s\n", flat ? "flat" : "GREW");
  return flat ? 0 : 1;
}
