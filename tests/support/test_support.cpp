// The helpers every tier shares, on Linux and on Windows (the tiers run
// there under Wine); child processes and X servers are in
// child_processes.cpp, which only Linux builds.
#include "tests/support/test_support.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "tests/support/kit_test_hooks.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// A new folder named `prefix` and six random characters under the system's
// temporary folder; empty when none could be made.
fs::path MakeTempFolder(const std::string& prefix) {
#ifdef _WIN32
  std::random_device seed;
  std::mt19937 pick(seed());
  const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += letters[pick() % (sizeof letters - 1)];
    std::error_code error;
    const fs::path path = fs::temp_directory_path() / name;
    if (fs::create_directory(path, error)) return path;
  }
  return {};
#else
  std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
#endif
}

void SetEnv(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  ::_putenv_s(name, value ? value->c_str() : "");  // "" removes it
#else
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

// Every test process gets a runtime folder of its own, which also holds the
// kit's second-copy lock when the kit runs in the test process, so tests
// running in parallel never meet on it unless they mean to. (A game started
// as a process of its own keeps the lock in the user's folder, keyed by the
// test's private X display.)
class PrivateRuntimeDir {
 public:
  PrivateRuntimeDir() {
    path_ = MakeTempFolder("actiondemo-runtime-");
    if (path_.empty()) return;
    SetEnv("XDG_RUNTIME_DIR", path_.string());
    kit::UseInstanceLockFolder(path_.string());
  }
  ~PrivateRuntimeDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }

 private:
  fs::path path_;
};

const PrivateRuntimeDir private_runtime_dir;

}  // namespace

fs::path SourceDir() { return ACTIONDEMO_SOURCE_DIR; }
fs::path TestDataDir() { return ACTIONDEMO_TESTDATA_DIR; }
fs::path GamePath() { return ACTIONDEMO_GAME_PATH; }

fs::path PathFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? fs::path(value) : fs::path();
}

TempDir::TempDir() {
  path_ = MakeTempFolder("actiondemo-test-");
  if (path_.empty()) throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only folders behind; open them up before removing.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

ScopedChdir::ScopedChdir(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
ScopedChdir::~ScopedChdir() {
  std::error_code ignored;
  fs::current_path(old_, ignored);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  SetEnv(name, value);
}

ScopedEnv::~ScopedEnv() { SetEnv(name_.c_str(), old_); }

namespace {

// The runtime folder's path, once it is private as a runtime folder must be.
std::string MadePrivate(const TempDir& dir) {
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
  return dir.path().string();
}

}  // namespace

OffscreenKitFolders::OffscreenKitFolders()
    : runtime_env_("XDG_RUNTIME_DIR", MadePrivate(runtime_)), chdir_(work_.path()) {}


std::vector<std::string> LogLines(const fs::path& log_file) {
  std::vector<std::string> lines;
  const std::string text = ReadFile(log_file);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) line = line.substr(colon + 1);
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

bool LogContains(const fs::path& log_file, const std::string& needle) {
  return ReadFile(log_file).find(needle) != std::string::npos;
}

::testing::AssertionResult LogEndsWithEmptyMemoryReport(const fs::path& log_file) {
  const std::string text = ReadFile(log_file);
  static const std::regex report("(^|\r\n)[0-9]+:Alloc memory dump\r\n[0-9]+:\tTotal size:0\\(0\\.000kb\\)  Alloc num:0\r\n$");
  if (std::regex_search(text, report)) return ::testing::AssertionSuccess();
  const std::size_t tail = text.size() > 160 ? text.size() - 160 : 0;
  return ::testing::AssertionFailure() << log_file << " does not end with the empty memory report; it ends with:\n"
                                       << ::testing::PrintToString(text.substr(tail));
}

}  // namespace testing_support
