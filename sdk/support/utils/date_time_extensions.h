#pragma once
// Conversions from the backend's Unix timestamps. A timestamp of 0 or less means "unset" and
// gives the earliest representable date-time, not the epoch.

#include <cstdint>

#include "engine/datetime/datetime.h"

namespace KelvoUtils {

struct DateTimeExtensions {
  // Seconds since 1970-01-01 00:00:00 UTC, as a UTC date-time.
  static engine::DateTime FromUnixTimestamp(std::int32_t timestamp);
  // Milliseconds since 1970-01-01 00:00:00 UTC, as a UTC date-time.
  static engine::DateTime FromUnixTimestamp(std::int64_t timestamp);
};

}  // namespace KelvoUtils
