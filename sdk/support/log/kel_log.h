#pragma once
// The maker's small per-class logger. Each owner keeps one instance with a component name and a
// minimum level; nothing is written unless the process-wide IsDebugModeOn switch is on.

#include <cstdint>
#include <string>
#include <string_view>

namespace KelvoLog {

enum class DebugLevels : std::int32_t {
  None = 0,        // threshold only: writes every level
  Debug = 5,
  Info = 10,
  Warning = 20,
  Exception = 30,  // threshold only
  Error = 40,
  Special = 50,    // threshold only: writes nothing
};

class KelLog {
 public:
  // Off by default; the host application switches it on to get any output.
  static inline bool IsDebugModeOn = false;

  // A null componentName is treated as empty.
  KelLog(const char* componentName, DebugLevels debugLevel);
  KelLog(std::string_view componentName, DebugLevels debugLevel);

  // The minimum level this logger writes.
  DebugLevels DebugLevel;

  // The component tag: "[" name "] ", or "" for an empty name.
  std::string ComponentName() const;
  // Stores the raw component name (nullptr means empty).
  void SetComponentName(const char* name);
  void SetComponentName(std::string_view name);

  // Writes at level Debug to the warning channel, marked "[DEBUG] ".
  void Debug(std::string_view log, std::string_view prefix = "") const;
  void Debug(const char* log, const char* prefix = "") const;
  // Writes at level Info to the plain message channel.
  void Info(std::string_view log, std::string_view prefix = "") const;
  void Info(const char* log, const char* prefix = "") const;
  // Writes at level Warning to the warning channel.
  void Warning(std::string_view log, std::string_view prefix = "") const;
  void Warning(const char* log, const char* prefix = "") const;
  // Writes at level Error to the error channel.
  void Error(std::string_view log, std::string_view prefix = "") const;
  void Error(const char* log, const char* prefix = "") const;

 private:
  void ShowLog(std::string_view log, DebugLevels debugLevel, std::string_view prefix) const;
  bool Passes(DebugLevels level) const {
    return static_cast<std::int32_t>(DebugLevel) <= static_cast<std::int32_t>(level);
  }

  std::string _componentName;
};

}  // namespace KelvoLog
