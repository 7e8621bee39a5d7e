// Files on Windows: paths (UTF-8 in the kit, wide characters at the
// system's door), reading a picture's file, the log file's I/O, standard
// error and the second-copy lock (a named mutex in the login session's
// namespace).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <cstdio>
#include <string>

#include "os/os.h"
#include "os/windows/wide.h"

namespace kit {
namespace {

// Whether `file` is a plain file on a disk: not a folder, a device, a pipe
// or a reparse point (a symbolic link or junction opened as itself).
bool PlainFile(HANDLE file) {
  if (::GetFileType(file) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return false;
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

void WriteAll(HANDLE file, const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0) return;
    data += written;
    size -= written;
  }
}

// The user's SID as text ("S-1-5-21-..."), or empty when it cannot be read.
std::string UserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::string sid;
  DWORD needed = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  std::string buffer(needed, '\0');
  if (needed > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed)) {
    LPSTR text = nullptr;
    if (::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      sid = text;
      ::LocalFree(text);
    }
  }
  ::CloseHandle(token);
  return sid;
}

// A kernel object's name may not hold a backslash past its namespace: a
// folder given by a test becomes a hash of its name.
std::string NameHash(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char hex[24];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

// The system's text for `error` ("The system cannot find the file
// specified"), without the closing full stop and line break, or its number
// when the system has no text for it.
std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? Utf8FromWide(std::wstring(text, length)) : std::string();
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ' ||
                              message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "system error " + std::to_string(error) : message;
}

// What a handle that is not a plain file on a disk names.
const char* NotPlainFile(HANDLE file) {
  switch (::GetFileType(file)) {
    case FILE_TYPE_PIPE:
      return "a pipe, not a plain file";
    case FILE_TYPE_CHAR:
      return "a device, not a plain file";
    default:
      return "not a plain file";
  }
}

}  // namespace

const char* PathSeparators() { return "/\\"; }

bool IsAbsolutePath(const std::string& path) {
  // "C:\..." or "C:/...", and "\\server\share" or "\\?\..."; a path that
  // starts with one separator is relative to the current drive, which the
  // working directory's drive decides as it does for the system.
  if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return true;
  return path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
}

std::string CurrentDirectory() {
  const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return {};
  std::wstring wide(needed, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(needed, wide.data());
  if (length == 0 || length >= needed) return {};
  wide.resize(length);
  return Utf8FromWide(wide);
}

bool ChangeDirectory(const std::string& path) {
  std::wstring wide;
  return WideFromUtf8(path, &wide) && ::SetCurrentDirectoryW(wide.c_str());
}

bool OpenPlainFileForReading(const std::string& path, std::FILE** file, std::uint64_t* size, bool* missing,
                             std::string* why) {
  *file = nullptr;
  *size = 0;
  *missing = false;
  why->clear();
  std::wstring wide;
  if (!WideFromUtf8(path, &wide)) {
    *why = "the name is not valid UTF-8";
    return false;
  }
  // Links are followed, as on any system; what they lead to must be a plain
  // file. A folder does not open without FILE_FLAG_BACKUP_SEMANTICS, and a
  // device or pipe is refused by its type before a byte is read.
  HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    // A folder refuses to open as a file with "Access denied": said as what it is.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    const bool folder = error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    *why = folder ? "a folder, not a plain file" : SystemMessage(error);
    return false;
  }
  LARGE_INTEGER length{};
  if (!PlainFile(handle) || !::GetFileSizeEx(handle, &length)) {
    *why = NotPlainFile(handle);
    ::CloseHandle(handle);
    return false;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd == -1) {
    *why = "no file descriptor is left";
    ::CloseHandle(handle);
    return false;
  }
  std::FILE* opened = ::_fdopen(fd, "rb");
  if (opened == nullptr) {
    *why = "no stream is left";
    ::_close(fd);  // closes the handle too
    return false;
  }
  *file = opened;
  *size = static_cast<std::uint64_t>(length.QuadPart);
  return true;
}

bool SeekFile(std::FILE* file, std::uint64_t offset) {
  return ::_fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

namespace {

// Takes the read-only mark off the plain file under `wide`, through a
// handle to the name itself; false when what is there is anything else (a
// link or junction, seen as a reparse point), which is then left alone.
bool ClearReadOnlyOfPlainFile(const std::wstring& wide) {
  HANDLE file = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool cleared = false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (PlainFile(file) && ::GetFileInformationByHandle(file, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    FILE_BASIC_INFO basic{};  // zero times: left as they are
    const DWORD rest = info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY;
    basic.FileAttributes = rest != 0 ? rest : FILE_ATTRIBUTE_NORMAL;
    cleared = ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
  }
  ::CloseHandle(file);
  return cleared;
}

}  // namespace

bool RecreatePlainFile(const std::string& path) {
  std::wstring wide;
  if (!WideFromUtf8(path, &wide)) return false;
  // The new file is made under a name of our own beside the old one and
  // renamed over it. Nothing is deleted through the name: Wine takes a
  // Unix symbolic link there for the file it names, and deleting through
  // it (after taking off a read-only mark) deleted the link's target.
  // Renaming replaces the entry under the name, a link itself, and a folder
  // there refuses it. Windows itself refuses to replace a read-only file:
  // the mark is taken off a plain file (never through a reparse point) and
  // the rename tried once more; likewise after a link to a folder is
  // removed.
  std::wstring scratch;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 8 && file == INVALID_HANDLE_VALUE; ++attempt) {
    scratch = wide + L".new-" + std::to_wstring(::GetCurrentProcessId()) +
              (attempt == 0 ? std::wstring() : L"-" + std::to_wstring(attempt));
    file = ::CreateFileW(scratch.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  bool moved = ::MoveFileExW(scratch.c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  if (!moved) {
    // A junction or a link to a folder refuses to be replaced by a file: it
    // is removed as the link it is, which leaves its target alone. A real
    // folder stays, and so does the failure.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    const DWORD link_to_folder = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    const bool remedied = attributes != INVALID_FILE_ATTRIBUTES && (attributes & link_to_folder) == link_to_folder
                              ? ::RemoveDirectoryW(wide.c_str()) != 0
                              : ClearReadOnlyOfPlainFile(wide);
    if (remedied) moved = ::MoveFileExW(scratch.c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  }
  if (!moved) ::DeleteFileW(scratch.c_str());  // our own new file, made a moment ago
  return moved;
}

void AppendToPlainFile(const std::string& path, const std::string& bytes) {
  std::wstring wide;
  if (!WideFromUtf8(path, &wide)) return;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction planted under the
  // name as itself, which PlainFile then refuses: our lines never land in
  // the file it points to. Others may read, and even delete or rename, the
  // log while we append.
  HANDLE file = ::CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;  // cannot be opened: the bytes are dropped
  if (PlainFile(file)) WriteAll(file, bytes.data(), bytes.size());
  ::CloseHandle(file);
}

void WriteToStandardErrorWithoutWaiting(const std::string& bytes) {
  HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE || bytes.empty()) return;
  // A pipe nobody drains would hold the game up: it is written in no-wait
  // mode, which takes what fits and drops the rest. A console or a file
  // takes everything at once.
  if (::GetFileType(error) == FILE_TYPE_PIPE) {
    DWORD mode = PIPE_NOWAIT;
    if (!::SetNamedPipeHandleState(error, &mode, nullptr, nullptr)) return;
    DWORD written = 0;
    ::WriteFile(error, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    mode = PIPE_WAIT;
    ::SetNamedPipeHandleState(error, &mode, nullptr, nullptr);
    return;
  }
  WriteAll(error, bytes.data(), bytes.size());
}

// The log's texts are C strings, so the bytes hold no NUL that would cut
// them short.
void WriteToDebuggerOutput(const std::string& bytes) {
  if (!bytes.empty()) ::OutputDebugStringA(bytes.c_str());
}

// Nothing to do: Windows hands out handles, not the lowest free small
// number, so nothing the kit opens can take the place of a missing standard
// handle, and the kit writes to standard error only through its handle.
void OpenMissingStandardDescriptors() {}

std::vector<std::string> InstanceLockFolders(const char*, const std::string&) { return {"Local"}; }

InstanceLock::Result InstanceLock::Acquire(const std::vector<std::string>& folders, const std::string& key) {
  Release();
  if (folders.empty()) return Result::kNoFolder;
  // Per user: another user's copy in the same session (run as another
  // account) is not ours to stop. The session is the display on Windows.
  // The key's program part: the display is the session here.
  std::string name = "Local\\" + key.substr(0, key.find('-')) + "-";
  name += UserSid();
  if (folders.front() != "Local") {
    name += '-';
    name += NameHash(folders.front());
  }
  std::wstring wide;
  if (!WideFromUtf8(name, &wide)) return Result::kNoFolder;
  // The mutex is never owned: its existence is the lock, and it goes when
  // the last handle closes, which the process's end does whatever way it
  // ends.
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, wide.c_str());
  if (mutex == nullptr) {
    // The name is taken by an object we may not open (another user's, or not
    // a mutex): no lock can be had here.
    return Result::kNoFolder;
  }
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return Result::kTaken;
  }
  handle_ = reinterpret_cast<std::intptr_t>(mutex);
  return Result::kAcquired;
}

void InstanceLock::Release() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

}  // namespace kit
