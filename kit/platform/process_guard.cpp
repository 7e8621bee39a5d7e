// What the process is guarded by while the kit runs: the standard
// descriptors and end signals (os/os.h) taken care of before anything is
// opened. (The handler for a lost X connection is in x11_link.cpp.)
#include "core/app_log.h"
#include "core/call_lock.h"
#include "platform/kit_internal.h"
#include "os/os.h"
#include <actionkit.h>

namespace kit {

// What every way into the kit does first, before it opens anything.
void PrepareProcess() {
  OpenMissingStandardDescriptors();
  // Installed before anything else at start-up, so a signal taken before
  // the window exists is kept and answered by the first ProcessMessage;
  // restored only after the log's last line.
  InstallEndSignalHandlers();
}

}  // namespace kit
