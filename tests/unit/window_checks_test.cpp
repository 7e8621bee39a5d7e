// Start-up decisions that need no display: drivers, pixel formats, display
// modes, colour packing, the second-copy lock's key, folder and taking, and
// the standard descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include <gtest/gtest.h>

#include "core/surface.h"
#include "platform/kit_settings.h"
#include "platform/window_checks.h"
#include "tests/support/test_support.h"

namespace {

using kit::PixelLayout;

TEST(DriverAcceptable, InvisibleDriversOnlyWhenAskedForByName) {
  struct Case {
    const char* driver;
    bool requested;
    bool accepted;
  };
  const Case cases[] = {
      {"x11", false, true},      {"wayland", false, true},  {"offscreen", false, false},
      {"offscreen", true, true}, {"dummy", false, false},   {"dummy", true, true},
      {"evdev", false, false},   {nullptr, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kit::DriverAcceptable(c.driver, c.requested), c.accepted)
        << (c.driver ? c.driver : "(none)") << " requested=" << c.requested;
  }
}

TEST(LayoutForFormat, AcceptsXrgbAnd565Only) {
  struct Case {
    Uint32 format;
    bool ok;
    PixelLayout layout;
  };
  const Case cases[] = {
      {SDL_PIXELFORMAT_RGB888, true, PixelLayout::kXrgb8888},  // SDL counts it as 24 bits
      {SDL_PIXELFORMAT_ARGB8888, true, PixelLayout::kXrgb8888},
      {SDL_PIXELFORMAT_RGB565, true, PixelLayout::kRgb565},
      {SDL_PIXELFORMAT_RGB24, false, {}},
      {SDL_PIXELFORMAT_RGB555, false, {}},
      {SDL_PIXELFORMAT_INDEX8, false, {}},
  };
  for (const Case& c : cases) {
    PixelLayout layout = PixelLayout::kRgb565;
    EXPECT_EQ(kit::LayoutForFormat(c.format, &layout), c.ok) << SDL_GetPixelFormatName(c.format);
    if (c.ok) {
      EXPECT_EQ(layout, c.layout) << SDL_GetPixelFormatName(c.format);
    }
  }
}

TEST(DesktopModeUsable, SizeAndDepthRules) {
  struct Case {
    int w, h, bytes, start_bytes;
    bool usable;
    bool scaled_to_fit = false;  // a window shown scaled: any size will do
  };
  const Case cases[] = {
      {640, 480, 4, 4, true},  {1920, 1080, 2, 4, true}, {639, 480, 4, 4, false}, {640, 479, 4, 4, false},
      {1024, 768, 3, 4, false}, {1024, 768, 1, 4, false}, {1024, 768, 1, 1, true},
      {360, 740, 4, 4, true, true}, {360, 740, 3, 4, false, true}, {639, 480, 1, 4, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kit::DesktopModeUsable(c.w, c.h, c.bytes, c.start_bytes, c.scaled_to_fit), c.usable)
        << c.w << "x" << c.h << " " << c.bytes << " bytes from " << c.start_bytes << (c.scaled_to_fit ? ", scaled" : "");
  }
}

// The log names a desktop's pixels as they are in memory, with the colour
// they carry where that is less: only 3-byte pixels read "24 bits per
// pixel", the text of their refusal.
TEST(DepthText, BitsInMemoryAndColourBits) {
  struct Case {
    Uint32 format;  // SDL's; UNKNOWN: SDL names none, the X screen's depth is known
    int screen_depth;
    const char* text;
  };
  const Case cases[] = {
      {SDL_PIXELFORMAT_RGB888, 24, "32 bits per pixel (24-bit colour)"},
      {SDL_PIXELFORMAT_ARGB8888, 32, "32 bits per pixel"},
      {SDL_PIXELFORMAT_RGB24, 24, "24 bits per pixel"},
      {SDL_PIXELFORMAT_RGB565, 16, "16 bits per pixel"},
      {SDL_PIXELFORMAT_RGB555, 15, "16 bits per pixel (15-bit colour)"},
      {SDL_PIXELFORMAT_ARGB2101010, 32, "32 bits per pixel"},
      {SDL_PIXELFORMAT_UNKNOWN, 30, "30 bits per pixel"},
      {SDL_PIXELFORMAT_UNKNOWN, 8, "8 bits per pixel"},
      {SDL_PIXELFORMAT_UNKNOWN, 0, "unknown depth"},
  };
  for (const Case& c : cases) {
    const int colour_bits = SDL_BITSPERPIXEL(c.format) != 0 ? SDL_BITSPERPIXEL(c.format) : c.screen_depth;
    EXPECT_EQ(kit::DepthText(SDL_BYTESPERPIXEL(c.format), colour_bits), c.text) << SDL_GetPixelFormatName(c.format);
  }
}

TEST(PackColor, BothLayoutsSetUnusedBits) {
  struct Case {
    PixelLayout layout;
    int r, g, b;
    std::uint32_t value;
  };
  const Case cases[] = {
      {PixelLayout::kXrgb8888, 255, 0, 0, 0xFFFF0000u}, {PixelLayout::kXrgb8888, 0, 0, 0, 0xFF000000u},
      {PixelLayout::kXrgb8888, 1, 2, 3, 0xFF010203u},   {PixelLayout::kXrgb8888, 255, 255, 255, 0xFFFFFFFFu},
      {PixelLayout::kRgb565, 255, 0, 0, 0xF800u},       {PixelLayout::kRgb565, 0, 255, 0, 0x07E0u},
      {PixelLayout::kRgb565, 0, 0, 255, 0x001Fu},       {PixelLayout::kRgb565, 7, 3, 7, 0x0000u},
      {PixelLayout::kRgb565, 8, 4, 8, 0x0821u},
      // Out of range: each component is clamped to 0..255, never wrapped.
      {PixelLayout::kXrgb8888, 256, -1, 300, 0xFFFF00FFu},
      {PixelLayout::kXrgb8888, INT_MIN, INT_MAX, 128, 0xFF00FF80u},
      {PixelLayout::kRgb565, 256, -1, 1000, 0xF81Fu},
      {PixelLayout::kRgb565, -256, 511, -1, 0x07E0u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kit::PackColor(c.layout, c.r, c.g, c.b), c.value) << c.r << "," << c.g << "," << c.b;
  }
}

// --- the second-copy lock ----------------------------------------------------------

TEST(DisplayKey, OneKeyPerDisplayHoweverItIsSpelled) {
  struct Case {
    const char* x_display;
    const char* wayland;
    const char* runtime;
    const char* same_as;  // spelled differently, the same display as this X name
  };
  const Case same[] = {
      {":0.0", nullptr, nullptr, ":0"},
      {"unix:0", nullptr, nullptr, ":0"},
      {"unix:0.1", nullptr, nullptr, ":0"},
      {"unix/:0", nullptr, nullptr, ":0"},
      {"myhost/unix:0", nullptr, nullptr, ":0"},
      {":00", nullptr, nullptr, ":0"},
      {":0", "wayland-1", "/run/user/1000", ":0"},  // X wins when both are set
      {"Remote.Example:10.0", nullptr, nullptr, "remote.example:10"},
      {"tcp/remote.example:10", nullptr, nullptr, "remote.example:10"},
      {"127.0.0.1:10", nullptr, nullptr, "localhost:10"},
      {"[::1]:10", nullptr, nullptr, "localhost:10"},
  };
  for (const Case& c : same) {
    EXPECT_EQ(kit::DisplayKey(c.x_display, c.wayland, c.runtime), kit::DisplayKey(c.same_as, nullptr, nullptr))
        << c.x_display << " and " << c.same_as;
  }
  // Different displays: every key differs from every other.
  const std::string keys[] = {
      kit::DisplayKey(":0", nullptr, nullptr),
      kit::DisplayKey(":1", nullptr, nullptr),
      kit::DisplayKey(":10", nullptr, nullptr),
      kit::DisplayKey("localhost:10", nullptr, nullptr),  // over TCP, perhaps to another machine (ssh -X)
      kit::DisplayKey("remote.example:10", nullptr, nullptr),
      kit::DisplayKey("remote.example:0", nullptr, nullptr),
      kit::DisplayKey("remote_example:0", nullptr, nullptr),
      kit::DisplayKey("not a display", nullptr, nullptr),
      kit::DisplayKey(nullptr, "wayland-0", "/run/user/1000"),
      kit::DisplayKey("", "wayland-1", "/run/user/1000"),
      kit::DisplayKey(nullptr, "wayland-1", "/run/user/1001"),
  };
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_EQ(keys[i].find('/'), std::string::npos) << keys[i] << " is no plain file name";
    EXPECT_LE(keys[i].size(), 200u);
    for (std::size_t j = i + 1; j < std::size(keys); ++j) EXPECT_NE(keys[i], keys[j]) << i << " and " << j;
  }
  // Wayland: the socket the name stands for.
  EXPECT_EQ(kit::DisplayKey(nullptr, "wayland-0", "/run/user/1000"),
            kit::DisplayKey(nullptr, "/run/user/1000/wayland-0", "/elsewhere"));
  EXPECT_EQ(kit::DisplayKey(nullptr, nullptr, "/run/user/1000"), kit::DisplayKey(nullptr, "wayland-0", "/run/user/1000"));
  // A name too long for a file still gives a short, distinct key.
  const std::string long_a(400, 'a');
  const std::string long_b = long_a + "b";
  const std::string key_a = kit::DisplayKey(nullptr, long_a.c_str(), nullptr);
  EXPECT_LE(key_a.size(), 200u);
  EXPECT_NE(key_a, kit::DisplayKey(nullptr, long_b.c_str(), nullptr));
}

TEST(InstanceLockFolders, TheUsersOwnFolderFirstWhateverTheRuntimeFolder) {
  testing_support::TempDir tmp_root;
  testing_support::TempDir runtime;
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
  testing_support::TempDir shared;
  ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);  // like /tmp
  const std::string own = tmp_root.path().string() + "/ActionDemo-" + std::to_string(::geteuid());
  using Folders = std::vector<std::string>;
  EXPECT_EQ(kit::InstanceLockFolders(runtime.path().c_str(), tmp_root.path().string()),
            (Folders{own, runtime.path().string()}));
  EXPECT_EQ(kit::InstanceLockFolders(nullptr, tmp_root.path().string()), Folders{own});
  EXPECT_EQ(kit::InstanceLockFolders("relative", tmp_root.path().string()), Folders{own});
  EXPECT_EQ(kit::InstanceLockFolders(shared.path().c_str(), tmp_root.path().string()), Folders{own});
  struct stat info {};
  ASSERT_EQ(::lstat(own.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(InstanceLockFolders, PassesOverAFolderSomeoneElseCouldWrite) {
  testing_support::TempDir tmp_root;
  testing_support::TempDir runtime;
  ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
  const std::vector<std::string> runtime_only{runtime.path().string()};
  const std::string planted = tmp_root.path().string() + "/ActionDemo-" + std::to_string(::geteuid());
  // A planted link to a world-writable folder must not be used.
  testing_support::TempDir elsewhere;
  ASSERT_EQ(::chmod(elsewhere.path().c_str(), 0777), 0);
  std::filesystem::create_directory_symlink(elsewhere.path(), planted);
  EXPECT_EQ(kit::InstanceLockFolders(runtime.path().c_str(), tmp_root.path().string()), runtime_only);
  EXPECT_TRUE(kit::InstanceLockFolders(nullptr, tmp_root.path().string()).empty());
  std::filesystem::remove(planted);
  // So must a real folder that others may write into.
  ASSERT_EQ(::mkdir(planted.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(planted.c_str(), 0777), 0);
  EXPECT_EQ(kit::InstanceLockFolders(runtime.path().c_str(), tmp_root.path().string()), runtime_only);
  EXPECT_TRUE(kit::InstanceLockFolders(nullptr, tmp_root.path().string()).empty());
}

// Two InstanceLock objects in one process stand for two copies: flock locks
// belong to each opening of the file.
TEST(InstanceLock, OnlyAHeldLockRefusesAFolderThatCannotHoldItIsPassedOver) {
  using Result = kit::InstanceLock::Result;
  testing_support::TempDir first, second;
  const std::vector<std::string> folders{first.path().string(), second.path().string()};

  kit::InstanceLock copy1, copy2;
  ASSERT_EQ(copy1.Acquire(folders, "x11-local-0"), Result::kAcquired);
  EXPECT_EQ(copy2.Acquire(folders, "x11-local-0"), Result::kTaken);
  EXPECT_EQ(copy2.Acquire(folders, "x11-local-1"), Result::kAcquired) << "another display";
  copy1.Release();
  EXPECT_EQ(copy2.Acquire(folders, "x11-local-0"), Result::kAcquired) << "released";
  copy2.Release();

  // The first folder cannot hold the lock (here something that is no file
  // is in the way; a read-only folder is another case): the second does,
  // for every copy alike.
  std::filesystem::remove(first / "ActionDemo-x11-local-0.lock");
  ASSERT_EQ(::mkdir((first / "ActionDemo-x11-local-0.lock").c_str(), 0700), 0);
  ASSERT_EQ(copy1.Acquire(folders, "x11-local-0"), Result::kAcquired);
  EXPECT_EQ(copy2.Acquire(folders, "x11-local-0"), Result::kTaken);
  EXPECT_TRUE(std::filesystem::is_regular_file(second / "ActionDemo-x11-local-0.lock"));
  copy1.Release();

  // No folder can hold it at all.
  const std::vector<std::string> unusable{(first / "missing").string(), (second / "missing").string()};
  EXPECT_EQ(copy1.Acquire(unusable, "x11-local-0"), Result::kNoFolder);
  EXPECT_EQ(copy2.Acquire({}, "x11-local-0"), Result::kNoFolder);
}

TEST(InstanceLock, ReadOnlyFolderIsPassedOver) {
  testing_support::TempDir read_only, usable;
  // As an unprivileged user: root writes into read-only folders.
  EXPECT_TRUE(testing_support::RunUnprivileged({read_only.path(), usable.path()}, [&] {
    ASSERT_EQ(::chmod(read_only.path().c_str(), 0500), 0);
    kit::InstanceLock lock;
    EXPECT_EQ(lock.Acquire({read_only.path().string(), usable.path().string()}, "x11-local-0"),
              kit::InstanceLock::Result::kAcquired);
    EXPECT_TRUE(std::filesystem::exists(usable / "ActionDemo-x11-local-0.lock"));
  }));
}

// The lock's file name stays a file name (255 bytes at most) for the longest
// program name, whose every byte is written as three characters (a name in
// Japanese, say), on a display with a long socket name: the lock is taken
// and keeps out a second copy. Names still never share a lock, and the
// key's program part still ends at its first '-' (the Windows mutex's name).
TEST(InstanceLockKey, TheLongestNameOnALongDisplayStillTakesTheLock) {
  testing_support::ScopedEnv x_display("DISPLAY", std::nullopt);
  const std::string socket = "/run/user/1000/" + std::string(120, 'w');
  testing_support::ScopedEnv wayland("WAYLAND_DISPLAY", socket);
  std::string name;
  for (int i = 0; i < 21; ++i) name += "\xE3\x81\x82";  // 21 characters, 63 bytes
  name += "!";
  kit::Settings().program_name = name;
  const std::string key = kit::InstanceLockKey();
  EXPECT_LE(kit::InstanceLockFileName(key).size(), 255u) << key;
  const std::string program_part = key.substr(0, key.find('-'));

  testing_support::TempDir folder;
  kit::InstanceLock first, second;
  EXPECT_EQ(first.Acquire({folder.path().string()}, key), kit::InstanceLock::Result::kAcquired);
  EXPECT_EQ(second.Acquire({folder.path().string()}, key), kit::InstanceLock::Result::kTaken);

  kit::Settings().program_name = name.substr(0, name.size() - 1) + "?";
  const std::string other = kit::InstanceLockKey();
  EXPECT_NE(other, key);
  EXPECT_NE(other.substr(0, other.find('-')), program_part);
  kit::Settings().program_name = "ActionDemo";
  EXPECT_EQ(kit::InstanceLockKey().substr(0, kit::InstanceLockKey().find('-')), "ActionDemo")
      << "a short name is the key's program part as it is";
}

// --- standard descriptors ------------------------------------------------------------

TEST(OpenMissingStandardDescriptors, PutsDevNullWhereOneIsClosed) {
  struct stat null_info {};
  ASSERT_EQ(::stat("/dev/null", &null_info), 0);
  for (const std::vector<int>& closed : {std::vector<int>{0, 1, 2}, {1}, {0, 2}}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int fd : closed) ::close(fd);
      kit::OpenMissingStandardDescriptors();
      int wrong = 0;
      for (int fd : closed) {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || info.st_rdev != null_info.st_rdev || (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0) {
          wrong |= 1 << fd;
        }
      }
      ::_exit(wrong);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bit mask of descriptors not on /dev/null";
  }
}

}  // namespace
