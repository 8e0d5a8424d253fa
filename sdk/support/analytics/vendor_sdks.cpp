/*
 * Stands in for the vendor SDKs by appending one JSON line per call to a log file. A vendor method
 * fills a small record, Write turns it into JSON, and AppendLine adds it to the file; the method
 * returns true if the line was written. The log directory is shared by the whole process under a
 * mutex, while the Facebook start state belongs to the current world. The codecs at the top also
 * serve ValueText and DictJson, which turn parameter values into text.
 */
#include "sdk/support/analytics/vendor_sdks.h"

#include <mutex>
#include <optional>

#include "engine/core/file_write.h"
#include "engine/core/world_local.h"
#include "engine/serial/record.h"
#include "engine/storage/data_directory.h"
#include "sdk/support/log/kel_log.h"

namespace engine::serial {

// Parameter values keep their own JSON kinds; dictionaries keep their member order.
template <>
struct Codec<KelvoUtils::JsonValue> {
  // Declared here and defined below the dictionary codec, because the two call each other: a
  // dictionary writes its values, and a value may itself be a dictionary.
  static bool Write(std::string& out, const KelvoUtils::JsonValue& v, Failure& f);
};

template <>
struct Codec<KelvoUtils::JsonDict> {
  static bool Write(std::string& out, const KelvoUtils::JsonDict& d, Failure& f) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : d) {
      if (!first) out += ',';
      first = false;
      detail::WriteString(out, key.view());
      out += ':';
      // A failure ends the writing and is passed up with the member's key, so an error deep in
      // nested parameters can be traced. The text written so far stays in the output, so callers
      // must drop it on failure.
      if (!Codec<KelvoUtils::JsonValue>::Write(out, value, f)) return detail::InMember(key.view(), f);
    }
    out += '}';
    return true;
  }
};

bool Codec<KelvoUtils::JsonValue>::Write(std::string& out, const KelvoUtils::JsonValue& v, Failure& f) {
  using Type = KelvoUtils::JsonValue::Type;
  switch (v.GetType()) {
    case Type::Null: out += "null"; return true;
    case Type::Bool: return Codec<bool>::Write(out, v.AsBool(), f);
    case Type::Int: return Codec<std::int64_t>::Write(out, v.AsInt(), f);
    case Type::Double: return Codec<double>::Write(out, v.AsDouble(), f);
    case Type::String: detail::WriteString(out, v.AsString()); return true;
    case Type::List: {
      out += '[';
      std::size_t i = 0;
      for (const auto& item : *v.AsList()) {
        if (i) out += ',';
        // A list passes failures up with the item's index, as a dictionary does with the key.
        if (!Write(out, item, f)) return detail::AtIndex(i, f);
        ++i;
      }
      out += ']';
      return true;
    }
    case Type::Dict: return Codec<KelvoUtils::JsonDict>::Write(out, *v.AsDict(), f);
  }
  return true;
}

}  // namespace engine::serial

namespace KelvoAnalytics::Vendors {

namespace {

const KelvoLog::KelLog& Log() {
  static const KelvoLog::KelLog log("VendorCallLog", KelvoLog::DebugLevels::Debug);
  return log;
}

// The mutex and the path are function statics, made at first use, so they are ready however early
// a call is logged. They are not tied to a world, so a new world goes on writing to the same
// place.
std::mutex& DirectoryMutex() {
  static std::mutex m;
  return m;
}
std::filesystem::path& Directory() {
  static std::filesystem::path dir;
  return dir;
}

// The record types below fix the form of a log line: the order of the members listed is the order
// of the keys in the JSON. Changing a name or the order changes the lines that the tests compare
// as exact text.
struct CallLine {
  std::string service;
  std::string call;
  static constexpr auto SerialMembers() {
    return engine::serial::Members(engine::serial::Member("service", &CallLine::service),
                                   engine::serial::Member("call", &CallLine::call));
  }
};
struct EventLine {
  std::string service;
  std::string call;
  std::string eventName;
  // An absent dictionary is written as null and an empty one as {}, so the log keeps the two
  // apart.
  std::optional<KelvoUtils::JsonDict> parameters;
  static constexpr auto SerialMembers() {
    return engine::serial::Members(engine::serial::Member("service", &EventLine::service),
                                   engine::serial::Member("call", &EventLine::call),
                                   engine::serial::Member("eventName", &EventLine::eventName),
                                   engine::serial::Member("parameters", &EventLine::parameters));
  }
};
struct DesignLine {
  std::string service;
  std::string call;
  std::string eventId;
  static constexpr auto SerialMembers() {
    return engine::serial::Members(engine::serial::Member("service", &DesignLine::service),
                                   engine::serial::Member("call", &DesignLine::call),
                                   engine::serial::Member("eventId", &DesignLine::eventId));
  }
};
struct CustomIdLine {
  std::string service;
  std::string call;
  std::string id;
  static constexpr auto SerialMembers() {
    return engine::serial::Members(engine::serial::Member("service", &CustomIdLine::service),
                                   engine::serial::Member("call", &CustomIdLine::call),
                                   engine::serial::Member("id", &CustomIdLine::id));
  }
};
struct TrackingLine {
  std::string service;
  std::string call;
  bool enabled = false;
  static constexpr auto SerialMembers() {
    return engine::serial::Members(engine::serial::Member("service", &TrackingLine::service),
                                   engine::serial::Member("call", &TrackingLine::call),
                                   engine::serial::Member("enabled", &TrackingLine::enabled));
  }
};

// Shared by all the vendor calls. A record that cannot be turned into JSON is logged as an error
// and leaves the file untouched.
template <class T>
bool Write(const T& record) {
  engine::Result<std::string> json = engine::serial::ToJson(record);
  if (!json) {
    Log().Error("Analytics call not written: " + json.ErrorText());
    return false;
  }
  return VendorCallLog::AppendLine(json.value);
}

// Kept per world, so the SDK counts as not started in a new world and has to be initialised there
// again.
struct FacebookState {
  bool initialized = false;
  std::function<void(bool)> hideUnity;
};
FacebookState& Facebook() { return engine::WorldLocal<FacebookState>::Get(); }

}  // namespace

// An empty path removes the override, and later calls use the data directory again.
void VendorCallLog::SetDirectory(std::filesystem::path dir) {
  std::lock_guard lock(DirectoryMutex());
  Directory() = std::move(dir);
}

std::filesystem::path VendorCallLog::Path() {
  std::filesystem::path dir;
  {
    // The lock covers just the copy, so finding or making the data directory below does not hold
    // up other callers.
    std::lock_guard lock(DirectoryMutex());
    dir = Directory();
  }
  if (dir.empty()) dir = engine::storage::DataDirectory::Ensure();
  // An empty result means that there is nowhere to write; joining the file name to it would give a
  // path relative to the working directory.
  if (dir.empty()) return {};
  return dir / FileName;
}

bool VendorCallLog::AppendLine(const std::string& line) {
  const std::filesystem::path path = Path();
  if (path.empty()) {
    Log().Error("Analytics call not written: no data directory");
    return false;
  }
  // The line break is joined to the record first so that both go out in one append.
  const std::string text = line + "\n";
  std::string error;
  if (!engine::AppendToFile(path, text.data(), text.size(), &error)) {
    Log().Error("Analytics call not written: " + error);
    return false;
  }
  return true;
}

// Plain text for a value inside a design event id, not JSON: strings carry no quotes, true becomes
// "True", and null becomes empty, so a key k with a null value gives "k_".
std::string ValueText(const KelvoUtils::JsonValue& value) {
  using Type = KelvoUtils::JsonValue::Type;
  switch (value.GetType()) {
    case Type::Null: return "";
    case Type::Bool: return value.AsBool() ? "True" : "False";
    case Type::String: return std::string(value.AsString());
    case Type::Int: return std::to_string(value.AsInt());
    // Doubles, lists and dictionaries arrive here and use the JSON codec, so a list of 1 and 2
    // reads "[1,2]". If that fails, the partial text is dropped and the result is empty.
    default: {
      std::string out;
      engine::serial::Failure f;
      if (!engine::serial::Codec<KelvoUtils::JsonValue>::Write(out, value, f)) return "";
      // Shortest doubles carry a ".0" for JSON readers; as plain text 2 reads as 2.
      if (value.IsDouble() && out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
      return out;
    }
  }
}

std::string DictJson(const KelvoUtils::JsonDict& dict) {
  std::string out;
  engine::serial::Failure f;
  // A failed write may leave half an object behind, so an empty one is returned instead and the
  // result can still be parsed.
  if (!engine::serial::Codec<KelvoUtils::JsonDict>::Write(out, dict, f)) return "{}";
  return out;
}

bool GameAnalyticsSdk::SetCustomId(const std::string& id) {
  return Write(CustomIdLine{"GameAnalytics", "SetCustomId", id});
}

bool GameAnalyticsSdk::Initialize() { return Write(CallLine{"GameAnalytics", "Initialize"}); }

bool GameAnalyticsSdk::NewDesignEvent(const std::string& eventId) {
  return Write(DesignLine{"GameAnalytics", "NewDesignEvent", eventId});
}

bool EngineAnalyticsService::CustomEvent(const std::string& eventName, const KelvoUtils::JsonDict* parameters) {
  EventLine line{"EngineAnalytics", "CustomEvent", eventName, std::nullopt};
  // The record takes its own copy, so the caller's dictionary is not changed; null leaves the
  // member absent.
  if (parameters) line.parameters = *parameters;
  return Write(line);
}

bool FacebookSdk::IsInitialized() { return Facebook().initialized; }

void FacebookSdk::Init(std::function<void()> onInitComplete, std::function<void(bool)> onHideUnity) {
  FacebookState& s = Facebook();
  s.hideUnity = std::move(onHideUnity);
  // The flag has to be set before the completion callback runs, because the Facebook controller's
  // handler asks IsInitialized for the outcome. It is true just when the Init line was written.
  s.initialized = Write(CallLine{"Facebook", "Init"});
  if (onInitComplete) onInitComplete();
}

bool FacebookSdk::SetAdvertiserTrackingEnabled(bool enabled) {
  return Write(TrackingLine{"Facebook", "SetAdvertiserTrackingEnabled", enabled});
}

bool FacebookSdk::ActivateApp() { return Write(CallLine{"Facebook", "ActivateApp"}); }

// A reference into the current world's state: the function is empty until Init has stored one, and
// Reset empties it again.
const std::function<void(bool)>& FacebookSdk::HideUnityCallback() { return Facebook().hideUnity; }

// Forgets the start and the hide callback together, so the next Initialize of the controller goes
// through Init again. Lines already logged stay.
void FacebookSdk::Reset() { Facebook() = FacebookState{}; }

}  // namespace KelvoAnalytics::Vendors
