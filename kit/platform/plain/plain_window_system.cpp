// The window system for drivers that need nothing beside SDL (KMS,
// offscreen, macOS's cocoa): frames through SDL's window
// surface, paced by the kit's clock, and the operating system's own wait.
#include "platform/window_system.h"

namespace kit {
namespace {

class PlainWindowSystem final : public WindowSystem {
 public:
  using WindowSystem::WindowSystem;
};

}  // namespace

std::unique_ptr<WindowSystem> MakePlainWindowSystem(unsigned flags) { return std::make_unique<PlainWindowSystem>(flags); }

}  // namespace kit
