// What the POSIX files leave to a system's own form: Linux has calls that
// do these in one step (os/linux/); os/posix/portable/ does them with POSIX
// alone (macOS and other systems).
#pragma once

namespace kit {

// A pipe whose two ends are close-on-exec and non-blocking; false when none
// could be made.
bool OpenWakePipe(int fds[2]);

}  // namespace kit
