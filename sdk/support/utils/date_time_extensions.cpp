/*
 * Turns Unix timestamps into date-times by adding a span to the epoch.
 */
#include "sdk/support/utils/date_time_extensions.h"

namespace KelvoUtils {

engine::DateTime DateTimeExtensions::FromUnixTimestamp(std::int32_t timestamp) {
  if (timestamp <= 0) return engine::DateTime::MinValue();
  return engine::DateTime::UnixEpoch().Add(engine::TimeSpan::FromSeconds(static_cast<double>(timestamp)));
}

// The argument's width picks the unit: 1000 gives 00:16:40 as int32 but 00:00:01 as int64.
engine::DateTime DateTimeExtensions::FromUnixTimestamp(std::int64_t timestamp) {
  if (timestamp <= 0) return engine::DateTime::MinValue();
  return engine::DateTime::UnixEpoch().Add(engine::TimeSpan::FromMilliseconds(static_cast<double>(timestamp)));
}

}  // namespace KelvoUtils
