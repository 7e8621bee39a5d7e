// The operating-system services the kit uses, behind one small interface:
// the log file's I/O and standard error, the standard descriptors, the
// second-copy lock, the end signals, and the clock. The POSIX implementation
// is in os/posix/; nothing here names a POSIX type, so another system's
// implementation can sit beside it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace kit {

// --- paths -------------------------------------------------------------------------
//
// Paths are UTF-8 strings everywhere in the kit; the Windows implementation
// turns them into wide-character paths at the system's door.

// The characters that separate a path's parts: '/' on POSIX, '/' and '\\' on
// Windows.
const char* PathSeparators();
// Whether `path` names a place without the working directory's help.
bool IsAbsolutePath(const std::string& path);
// The working directory, or empty when it cannot be read.
std::string CurrentDirectory();
// Makes `path` the working directory; false when it cannot be.
bool ChangeDirectory(const std::string& path);

// --- files -----------------------------------------------------------------------

// Puts an empty plain file under `path` in place of whatever is there: the
// new file is made beside it and renamed over the name, so a link under the
// name is replaced itself and its target, read-only or not, is never opened,
// emptied or deleted. False when the file cannot be made; the name then
// keeps what it had.
bool RecreatePlainFile(const std::string& path);
// Appends `bytes` to the file at `path` when it is a plain file; anything
// else put under the name (a link, a FIFO, a device) gets nothing, and
// opening never waits.
void AppendToPlainFile(const std::string& path, const std::string& bytes);
// Opens the file at `path` for reading in binary, following links, without
// waiting on whatever is there (a FIFO with no writer, a device). Only a
// plain file is opened: *file gets it and *size its size. *missing says
// whether a failure was for want of anything under the name, and *why gives
// the reason in the system's words ("No such file or directory", "Is a
// directory", "a FIFO, not a plain file").
bool OpenPlainFileForReading(const std::string& path, std::FILE** file, std::uint64_t* size, bool* missing,
                             std::string* why);
// Moves `file` to `offset` bytes from its start.
bool SeekFile(std::FILE* file, std::uint64_t offset);
// Writes `bytes` to standard error as far as it takes them without waiting;
// the rest is dropped.
void WriteToStandardErrorWithoutWaiting(const std::string& bytes);

// Sends `bytes` to the debugger output as they are (OutputDebugStringA on
// Windows, where a window program started from Explorer has no standard
// error); elsewhere it does nothing.
void WriteToDebuggerOutput(const std::string& bytes);

// Opens the null device on whichever of standard input, output and error is
// closed, so that nothing the kit opens later (the log, the lock, the X
// connection) takes their place and receives what is meant for them.
void OpenMissingStandardDescriptors();

// --- the second-copy lock ------------------------------------------------------------

// The folders that may hold the lock, best first: <tmp_root>/ActionDemo-<uid>
// (made when missing), then `runtime_dir`; each only when it is a real
// folder of ours that nobody else may write in. On Windows the lock is a
// named object, not a file: the one "folder" is the login session's
// namespace, "Local".
std::vector<std::string> InstanceLockFolders(const char* runtime_dir, const std::string& tmp_root);

// The lock file's name for `key` (which starts with the program's name).
inline std::string InstanceLockFileName(const std::string& key) { return "ActionDemo-" + key + ".lock"; }

class InstanceLock {
 public:
  enum class Result {
    kAcquired,  // this copy holds it
    kTaken,     // another copy holds it
    kNoFolder,  // no folder could hold it: nothing is held
  };
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock() { Release(); }

  // Takes the lock for `key` in the first of `folders` where its file can be
  // opened. A folder where it cannot (read-only, full, not a place for
  // files) is passed over; one where another copy holds it ends the search.
  // On Windows it is a mutex named after the key's program part and the
  // user in the namespace of the login session, "Local\\" (a folder other
  // than "Local", as tests give, adds its name); the session is the display
  // there, so the key's display part is unused.
  Result Acquire(const std::vector<std::string>& folders, const std::string& key);
  void Release();

 private:
  std::intptr_t handle_ = -1;
};

// --- the end signals -------------------------------------------------------------

// Interrupt, terminate and hang-up (unless ignored, as under nohup) are
// noted instead of ending the process; broken pipes are ignored. On
// Windows: Ctrl+C, Ctrl+Break and the console's closing. A second
// install before the restore keeps what was noted.
void InstallEndSignalHandlers();
// Puts the handlers back as they were before the install.
void RestoreEndSignalHandlers();
// Whether an end signal was noted since the install.
bool EndSignalTaken();
// The program has been told of the end signals noted so far (ProcessMessage
// gave it -1). A second end signal while an earlier one has not been told
// ends the process at once by the signal's own default action, after one
// line appended to the file named by SetEndSignalLogFile: a program that
// never pumps can still be ended from outside.
void EndSignalSeen();
// The log file the line above goes to, and the MonotonicNs() value its
// times count from; an empty path writes none. Kept where a signal handler
// may read it without a lock.
void SetEndSignalLogFile(const std::string& path, std::int64_t created_ns);

// --- waiting ---------------------------------------------------------------------

// Sleeps until the connection `handle` (a descriptor of the window system's
// connection; -1 for none) has something to read, an end signal arrives, or
// `timeout_ns` has passed. An end signal taken while no one waits makes the
// next wait return at once.
void WaitForReadableOrEndSignal(std::intptr_t handle, std::int64_t timeout_ns);

// --- a sleep another thread can end -----------------------------------------------

// A flag one thread raises to end another thread's sleeps: the sleeper waits
// until a deadline of MonotonicNs() or the flag, whichever comes first. On
// Linux a sleep is one futex call on the flag's own word with the deadline
// as it is (os/linux/); elsewhere a mutex and a condition variable
// (os/std_wait/), which on waking take the mutex again and give it back.
class StopFlag {
 public:
  // Raises the flag (it stays raised) and wakes the sleeper at once.
  void Raise();
  bool Raised() const { return word_.load(std::memory_order_acquire) != 0; }
  // Sleeps until MonotonicNs() reaches `deadline_ns` or the flag is raised
  // (at once when it already is, or the deadline has passed); true when it
  // is raised.
  bool SleepUntil(std::int64_t deadline_ns);

 private:
  std::atomic<std::uint32_t> word_{0};  // 1 once raised
  // The condition-variable form's; unused where the word is slept on.
  std::mutex mutex_;
  std::condition_variable raised_;
};

// --- the process -----------------------------------------------------------------

// The process's own id: a child forked from it has another.
std::int64_t CurrentProcessId();

// --- the clock -------------------------------------------------------------------

// A monotonic clock in nanoseconds.
std::int64_t MonotonicNs();
// Sleeps until MonotonicNs() reaches `deadline_ns`, without spinning.
void SleepUntilNs(std::int64_t deadline_ns);

}  // namespace kit
