// Faults a player can meet with the game's files: broken pictures and a log
// that cannot be written. In each case the game starts, draws what it has,
// ends normally on Escape, and nothing outside its own log is touched.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "game/action_demo.h"
#include "tests/support/scripted_devices.h"
#include "pictures/picture_decode.h"
#include "tests/support/kit_test_hooks.h"
#include "tests/support/test_support.h"
#include "tests/support/picture_test_files.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

constexpr const char* kPictures[] = {"jiki.png", "haikei_white.bmp", "kage.bmp"};
constexpr int kFrames = 5;

std::uint32_t PixelAt(const kit::Surface& s, int x, int y) { return s.Row<std::uint32_t>(y)[x] & 0xFFFFFF; }

class GameWithFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kPictures) fs::copy_file(SourceDir() / "assets" / name, work_ / name);
    devices_ = kit::UseScriptedDevices();
    kit::SetPresentPacing(false);
  }
  void TearDown() override {
    kit::SetFrameObserver({});
    kit::SetPresentPacing(true);
    kit::UseSdlDevices();
  }

  // Runs the game for kFrames frames, then Escape. Returns its exit code;
  // `last_frame` receives the final frame's pixels at a few probe points.
  int Play() {
    int frames = 0;
    background_ = shadow_centre_ = 0xDEADBEEF;
    devices_->SetKey(0x01, false);  // Escape from the previous run
    devices_->AdvanceClock(1);
    kit::SetFrameObserver([&](const kit::Surface& frame) {
      ++frames;
      background_ = PixelAt(frame, 600, 20);  // only the background reaches there
      shadow_centre_ = PixelAt(frame, 160 + 160, 320 + 40);  // just below the player picture
      devices_->SetKey(0x01, frames >= kFrames);
      devices_->AdvanceClock(1);
    });
    const int code = GameMain();
    frames_ = frames;
    return code;
  }

  std::string Log() { return ReadFile(work_ / "AppLog.txt"); }

  TempDir work_;
  ScopedChdir cwd_{work_.path()};
  kit::ScriptedDevices* devices_ = nullptr;
  int frames_ = 0;
  std::uint32_t background_ = 0;
  std::uint32_t shadow_centre_ = 0;
};

struct PictureFault {
  const char* name;
  void (*apply)(const fs::path& file);
  bool loads;  // the picture is still drawn (the fault does not stop it)
};

void Remove(const fs::path& f) { fs::remove(f); }
void Empty(const fs::path& f) { WriteFile(f, ""); }
void Truncate(const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); }
void Directory(const fs::path& f) {
  fs::remove(f);
  fs::create_directory(f);
}
void Unreadable(const fs::path& f) { fs::permissions(f, fs::perms::none); }
void Fifo(const fs::path& f) { picture_test::MakeFifo(f); }
void ZeroDevice(const fs::path& f) {
  fs::remove(f);
  fs::create_symlink("/dev/zero", f);
}
// 1,080 bytes of RLE BMP declaring a 32768 x 2048 picture (256 MiB).
void RleBomb(const fs::path& f) { WriteFile(f, picture_test::RleBmpBytes(32768, 2048)); }
// The same picture in the other format: BMP content under a .png name and
// PNG content under a .bmp name. Formats go by content, so it still loads.
void OtherFormat(const fs::path& f) {
  const fs::path donor = f.extension() == ".png" ? SourceDir() / "assets" / "kage.bmp"
                                                 : SourceDir() / "assets" / "jiki.png";
  fs::copy_file(donor, f, fs::copy_options::overwrite_existing);
}

constexpr PictureFault kFaults[] = {
    {"missing", Remove, false},      {"empty", Empty, false},           {"truncated", Truncate, false},
    {"directory", Directory, false}, {"unreadable", Unreadable, false}, {"other_format", OtherFormat, true},
    {"fifo", Fifo, false},           {"zero_device", ZeroDevice, false}, {"rle_bomb", RleBomb, false},
};

// Every picture and companion name, for the watchdog that frees a start-up
// stuck on a FIFO.
std::vector<fs::path> PictureFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const char* name : kPictures) {
    files.push_back(dir / name);
    files.push_back(dir / kit::CompanionName(name));
  }
  return files;
}

TEST_F(GameWithFaults, BrokenPicturesAreLoggedAndTheGamePlaysOn) {
  ASSERT_EQ(Play(), 0);  // everything in place: what the probes see normally
  const std::uint32_t background_ok = background_;
  const std::uint32_t shadow_ok = shadow_centre_;
  for (const char* picture : kPictures) {
    for (const PictureFault& fault : kFaults) {
      SCOPED_TRACE(std::string(picture) + " " + fault.name);
      for (const char* name : kPictures) {
        std::error_code ignored;
        // Not through a link: one of the faults is a link to /dev/zero.
        fs::permissions(work_ / name, fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow,
                        ignored);
        fs::remove_all(work_ / name);
        fs::copy_file(SourceDir() / "assets" / name, work_ / name);
      }
      fault.apply(work_ / picture);

      const auto play_and_check = [&] {
        picture_test::FifoWatchdog watchdog(PictureFiles(work_.path()));
        EXPECT_EQ(Play(), 0);
        EXPECT_FALSE(watchdog.fired()) << "start-up waited on a file";
        EXPECT_EQ(frames_, kFrames);
        const std::string log = Log();
        EXPECT_NE(log.find("Total size:0(0.000kb)  Alloc num:0"), std::string::npos) << log;
        EXPECT_EQ(log.find(picture) != std::string::npos, !fault.loads) << "the log names a file that failed\n" << log;
        // What was not broken is drawn as always: the background far right,
        // and the shadow below the player.
        const bool background_broken = std::string(picture) == "haikei_white.bmp";
        const bool shadow_broken = std::string(picture) == "kage.bmp";
        if (!background_broken) {
          EXPECT_EQ(background_, background_ok) << "background missing";
        } else if (!fault.loads) {
          EXPECT_EQ(background_, 0u) << "a broken background leaves the cleared frame";
        }
        if (!shadow_broken && !background_broken) {
          EXPECT_EQ(shadow_centre_, shadow_ok) << "shadow missing";
        } else if (shadow_broken && !fault.loads) {
          EXPECT_NE(shadow_centre_, shadow_ok) << "a broken shadow is not drawn";
        }
      };
      // Root reads a file whatever its mode: the unreadable one is played by
      // an unprivileged user.
      if (fault.apply == Unreadable) {
        EXPECT_TRUE(RunUnprivileged({work_.path()}, play_and_check));
      } else {
        play_and_check();
      }
    }
  }
}

// A companion alpha file that cannot be read leaves its picture drawn
// without it; one of another size stops the picture (the background here).
TEST_F(GameWithFaults, BrokenCompanionsOfTheBackgroundAreLogged) {
  ASSERT_EQ(Play(), 0);
  const std::uint32_t background_ok = background_;
  const struct {
    const char* name;
    void (*apply)(const fs::path& file);
    bool drawn;
  } cases[] = {
      {"fifo", Fifo, true},
      {"zero_device", ZeroDevice, true},
      {"undecodable", Empty, true},
      {"rle_bomb", RleBomb, false},  // a size of its own: the whole load fails
  };
  const fs::path companion = work_ / "haikei_white_a.bmp";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(companion);
    c.apply(companion);
    {
      picture_test::FifoWatchdog watchdog(PictureFiles(work_.path()));
      EXPECT_EQ(Play(), 0);
      EXPECT_FALSE(watchdog.fired()) << "start-up waited on a file";
      }
      EXPECT_EQ(frames_, kFrames);
      EXPECT_EQ(background_, c.drawn ? background_ok : 0u);
      const std::string log = Log();
      EXPECT_NE(log.find("haikei_white_a.bmp"), std::string::npos) << log;
      EXPECT_NE(log.find("Total size:0(0.000kb)  Alloc num:0"), std::string::npos) << log;
    }
  }

  TEST_F(GameWithFaults, LogThatIsAFolderDropsLinesAndTheGamePlaysOn) {
    fs::create_directory(work_ / "AppLog.txt");
    EXPECT_EQ(Play(), 0);
    EXPECT_EQ(frames_, kFrames);
    EXPECT_TRUE(fs::is_directory(work_ / "AppLog.txt"));
    EXPECT_NE(background_, 0u);
  }

  TEST_F(GameWithFaults, LogInAReadOnlyFolderDropsLinesAndTheGamePlaysOn) {
    // As an unprivileged user: root writes into read-only folders.
    EXPECT_TRUE(RunUnprivileged({work_.path()}, [&] {
      ASSERT_EQ(::chmod(work_.path().c_str(), 0500), 0);
      EXPECT_EQ(Play(), 0);
      EXPECT_EQ(frames_, kFrames);
      EXPECT_FALSE(fs::exists(work_ / "AppLog.txt"));
    }));
  }

  TEST_F(GameWithFaults, PlantedLinkAsTheLogLeavesItsTargetAlone) {
    TempDir elsewhere;
    WriteFile(elsewhere / "notes.txt", "the user's own notes");
    fs::create_symlink(elsewhere / "notes.txt", work_ / "AppLog.txt");
    EXPECT_EQ(Play(), 0);
    EXPECT_EQ(ReadFile(elsewhere / "notes.txt"), "the user's own notes");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(work_ / "AppLog.txt")));
    EXPECT_NE(Log().find("Alloc memory dump"), std::string::npos);
  }

  }  // namespace
