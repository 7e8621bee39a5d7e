// The stick scaling shared by the backends that read raw sticks.
#include "input/devices.h"

#include <cstdlib>


namespace kit {

std::int32_t ScaleStickAxis(int raw, int range, int dead_zone) {
  if (dead_zone < 0) dead_zone = 0;
  if (dead_zone > 10000) dead_zone = 10000;
  // Each side of the centre has its own full deflection: -32768 and 32767.
  const std::int64_t full = raw < 0 ? 32768 : 32767;
  const std::int64_t magnitude = std::llabs(static_cast<long long>(raw));
  // Inside (or on) the dead zone's edge: magnitude / full <= dead_zone / 10000.
  const std::int64_t past = magnitude * 10000 - full * dead_zone;
  if (past <= 0) return 0;
  const std::int64_t span = full * (10000 - static_cast<std::int64_t>(dead_zone));
  // Rounded up, so the first position past the edge already reads 1.
  const std::int64_t scaled = (past * range + span - 1) / span;
  return static_cast<std::int32_t>(raw < 0 ? -scaled : scaled);
}

}  // namespace kit
