// Diagnostic log and tracked memory blocks; see app_log.h.
#include "core/app_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "os/os.h"

namespace kit {
namespace {

struct LogState {
  std::mutex mutex;
  bool active = false;
  std::string path;
  std::int64_t created_ns = 0;  // MonotonicNs() when the log was made
  bool at_line_start = true;
  int nesting = 0;
};

// Made on first use and never destroyed, like every module state of the
// kit: code that runs at process exit (an atexit handler, another static
// object's destructor freeing tracked blocks) finds it intact, whatever
// order the exit runs in.
LogState& Log() {
  static auto* state = new LogState;
  return *state;
}

// Turns `text` into the bytes that go to the file: prefixes at line starts,
// LF as CR LF. Updates the line-start state.
std::string Format(LogState& log, const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (log.at_line_start) {
      const std::int64_t ms = (MonotonicNs() - log.created_ns) / 1'000'000;
      out += std::to_string(static_cast<int>(ms));
      out += ':';
      out.append(static_cast<std::size_t>(log.nesting), '\t');
      log.at_line_start = false;
    }
    if (*p == '\r' && p[1] == '\n') continue;  // already CR LF: emit once
    if (*p == '\n') {
      out += "\r\n";
      log.at_line_start = true;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

bool LogStart(const std::string& dir) {
  LogState& log = Log();
  std::lock_guard lock(log.mutex);
  log.path = dir + "/AppLog.txt";
  log.created_ns = MonotonicNs();
  log.at_line_start = true;
  log.nesting = 0;
  log.active = true;
  SetEndSignalLogFile(log.path, log.created_ns);
  return RecreatePlainFile(log.path);
}

void LogStop() {
  LogState& log = Log();
  std::lock_guard lock(log.mutex);
  log.active = false;
  SetEndSignalLogFile({}, 0);
}

bool LogActive() {
  LogState& log = Log();
  std::lock_guard lock(log.mutex);
  return log.active;
}

namespace {

// How many LogOrStandardError scopes this thread is in.
thread_local int t_tell_when_closed = 0;

void WriteLocked(LogState& log, const char* text) {
  if (text == nullptr) return;
  if (!log.active) {
    // No log to take it: told as it is, one line per line, where someone
    // may see it.
    if (t_tell_when_closed > 0 && text[0] != '\0') {
      WriteToStandardErrorWithoutWaiting(text);
      WriteToDebuggerOutput(text);
    }
    return;
  }
  std::string bytes = Format(log, text);
  WriteToStandardErrorWithoutWaiting(bytes);
  WriteToDebuggerOutput(bytes);
  // Only a plain file takes the lines; anything else put under the name (a
  // FIFO, a device) gets none, and a name that cannot be opened drops them.
  AppendToPlainFile(log.path, bytes);
}

}  // namespace

void LogWrite(const char* text) {
  LogState& log = Log();
  std::lock_guard lock(log.mutex);
  WriteLocked(log, text);
}

void LogPrintf(const char* fmt, ...) {
  // Formatted whole, however long: a line cut short would lose its end and
  // run on into the next one.
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  char small[1024];
  const int needed = std::vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  std::string formatted;
  if (needed > 0 && static_cast<std::size_t>(needed) < sizeof small) {
    formatted.assign(small, static_cast<std::size_t>(needed));
  } else if (needed > 0) {
    formatted.resize(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(formatted.data(), formatted.size(), fmt, again);
    formatted.resize(static_cast<std::size_t>(needed));
  }
  va_end(again);
  const char* buffer = formatted.c_str();
  // The kit's formats end their line, if at all, with their last character;
  // every other control character came from an argument (a picture's or a
  // folder's name, a device's) and is written as \xNN, so that no name can
  // break a line and make the next one look like the kit's own.
  const std::size_t length = std::strlen(buffer);
  const std::size_t fmt_length = std::strlen(fmt);
  const bool ends_line = fmt_length > 0 && fmt[fmt_length - 1] == '\n' && length > 0 && buffer[length - 1] == '\n';
  std::string text;
  text.reserve(length + 16);
  for (std::size_t i = 0; i < length - (ends_line ? 1 : 0); ++i) {
    const auto byte = static_cast<unsigned char>(buffer[i]);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    } else {
      text += buffer[i];
    }
  }
  if (ends_line) text += '\n';
  LogWrite(text.c_str());
}

LogOrStandardError::LogOrStandardError() { ++t_tell_when_closed; }

LogOrStandardError::~LogOrStandardError() { --t_tell_when_closed; }

LogNest::LogNest() {
  std::lock_guard lock(Log().mutex);
  ++Log().nesting;
}

LogNest::~LogNest() {
  if (kept_) return;
  std::lock_guard lock(Log().mutex);
  --Log().nesting;
}

void LogResetNesting() {
  std::lock_guard lock(Log().mutex);
  Log().nesting = 0;
}

// ---------------------------------------------------------------------------
// Tracked blocks

namespace {

struct BlockInfo {
  std::size_t size;
  const char* file;
  int line;
  int id;
};

struct BlockTable {
  std::mutex mutex;
  std::map<const void*, BlockInfo> blocks;  // ordered by address; dump sorts by ID
  int next_id = 1;
};

BlockTable& Blocks() {
  static auto* table = new BlockTable;  // never destroyed: see Log()
  return *table;
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

void* TrackedAlloc(std::size_t size, const char* file, int line) {
  void* block = std::calloc(size == 0 ? 1 : size, 1);
  if (block == nullptr) return nullptr;
  BlockTable& table = Blocks();
  std::lock_guard lock(table.mutex);
  table.blocks[block] = BlockInfo{size, file, line, table.next_id++};
  return block;
}

void TrackedFree(void* block) {
  if (block == nullptr) return;
  {
    BlockTable& table = Blocks();
    std::lock_guard lock(table.mutex);
    table.blocks.erase(block);
  }
  std::free(block);
}

std::size_t TrackedBytesHeld() {
  BlockTable& table = Blocks();
  std::lock_guard lock(table.mutex);
  std::size_t total = 0;
  for (const auto& [block, info] : table.blocks) total += info.size;
  return total;
}

std::size_t TrackedBlocksHeld() {
  BlockTable& table = Blocks();
  std::lock_guard lock(table.mutex);
  return table.blocks.size();
}

void LogAllocDump() {
  std::map<int, std::pair<const void*, BlockInfo>> by_id;
  {
    BlockTable& table = Blocks();
    std::lock_guard lock(table.mutex);
    for (const auto& [block, info] : table.blocks) by_id[info.id] = {block, info};
  }
  // The report always stands at the top level on lines of its own, whatever
  // the caller left open: it is read the same way after every shut-down.
  LogState& log = Log();
  std::lock_guard lock(log.mutex);
  const int nesting = log.nesting;
  log.nesting = 0;
  if (!log.at_line_start) WriteLocked(log, "\n");
  WriteLocked(log, "Alloc memory dump\n");
  std::size_t total = 0;
  char line[1024];
  for (const auto& [id, entry] : by_id) {
    const auto& [block, info] = entry;
    total += info.size;
    // The first bytes of the block, printable ones as they are, to help
    // recognise what leaked.
    char preview[17] = {};
    const auto* bytes = static_cast<const unsigned char*>(block);
    std::size_t shown = info.size < 16 ? info.size : 16;
    for (std::size_t i = 0; i < shown; ++i) {
      preview[i] = (bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != '\\' && bytes[i] != '~')
                       ? static_cast<char>(bytes[i])
                       : '.';
    }
    std::snprintf(line, sizeof line, "\tsize:%d(%.3fkb)  file:%s  line:%d  ID:%d  data:<%s>\n",
                  static_cast<int>(info.size), static_cast<double>(info.size) / 1024.0, BaseName(info.file), info.line,
                  info.id, preview);
    WriteLocked(log, line);
  }
  std::snprintf(line, sizeof line, "\tTotal size:%d(%.3fkb)  Alloc num:%d\n", static_cast<int>(total),
                static_cast<double>(total) / 1024.0, static_cast<int>(by_id.size()));
  WriteLocked(log, line);
  log.nesting = nesting;
}

}  // namespace kit
