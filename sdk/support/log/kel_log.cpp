/*
 * Filters log messages by level and writes them as single tagged lines to the engine log. Each
 * level method compares its level with the logger's minimum, then hands the text to ShowLog, which
 * builds the line and picks the channel. The process-wide IsDebugModeOn switch is tested there, so
 * it applies to messages of every level.
 */
#include "sdk/support/log/kel_log.h"

#include "engine/core/log.h"

namespace KelvoLog {
namespace {
// Constructing a string_view from a null pointer is undefined behaviour, so null becomes an empty
// view here.
std::string_view OrEmpty(const char* s) { return s ? std::string_view(s) : std::string_view(); }
}  // namespace

KelLog::KelLog(const char* componentName, DebugLevels debugLevel)
    : DebugLevel(debugLevel), _componentName(OrEmpty(componentName)) {}

KelLog::KelLog(std::string_view componentName, DebugLevels debugLevel)
    : DebugLevel(debugLevel), _componentName(componentName) {}

std::string KelLog::ComponentName() const {
  // Without this, an unnamed logger would start its lines with "[] ".
  if (_componentName.empty()) return {};
  return "[" + _componentName + "] ";
}

void KelLog::SetComponentName(const char* name) { _componentName = OrEmpty(name); }
void KelLog::SetComponentName(std::string_view name) { _componentName = name; }

// The level test comes first so that a filtered message costs one comparison.
void KelLog::Debug(std::string_view log, std::string_view prefix) const {
  if (Passes(DebugLevels::Debug)) ShowLog(log, DebugLevels::Debug, prefix);
}
void KelLog::Info(std::string_view log, std::string_view prefix) const {
  if (Passes(DebugLevels::Info)) ShowLog(log, DebugLevels::Info, prefix);
}
void KelLog::Warning(std::string_view log, std::string_view prefix) const {
  if (Passes(DebugLevels::Warning)) ShowLog(log, DebugLevels::Warning, prefix);
}
void KelLog::Error(std::string_view log, std::string_view prefix) const {
  if (Passes(DebugLevels::Error)) ShowLog(log, DebugLevels::Error, prefix);
}
// String literals and nullptr select these overloads; they turn null into empty text and leave the
// level test to the string_view versions.
void KelLog::Debug(const char* log, const char* prefix) const { Debug(OrEmpty(log), OrEmpty(prefix)); }
void KelLog::Info(const char* log, const char* prefix) const { Info(OrEmpty(log), OrEmpty(prefix)); }
void KelLog::Warning(const char* log, const char* prefix) const { Warning(OrEmpty(log), OrEmpty(prefix)); }
void KelLog::Error(const char* log, const char* prefix) const { Error(OrEmpty(log), OrEmpty(prefix)); }

void KelLog::ShowLog(std::string_view log, DebugLevels debugLevel, std::string_view prefix) const {
  std::string line = ComponentName();
  // Component "A", prefix "P" and text "x" give "[A] [P]: x"; with no component and no prefix the
  // line is ": x".
  if (!prefix.empty()) {
    line += "[";
    line += prefix;
    line += "]";
  }
  line += ": ";
  line += log;
  if (!IsDebugModeOn) return;
  switch (debugLevel) {
    case DebugLevels::Debug:
      // Debug shares the warning channel, so the marker is what tells the two apart.
      engine::log::Warning("[DEBUG] " + line);
      break;
    case DebugLevels::Info:
      engine::log::Message(line);
      break;
    case DebugLevels::Warning:
      engine::log::Warning(line);
      break;
    default:
      engine::log::Error(line);
      break;
  }
}

}  // namespace KelvoLog
