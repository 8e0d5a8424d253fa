// Parse speed of the utility library's JSON reader against RapidJSON (building a Document) and
// nlohmann::json::parse, on generated texts shaped like the backend's answers:
//   handshake    - an initialize answer with nested settings and JSON-in-a-string members
//   progress100  - a progress list of 100 steps
//   settings100k - a remote-settings object of about 100 KB
// Compare the rows of one document against each other; absolute times depend on the machine.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include "sdk/support/net/json.h"

namespace {

// A fixed-seed generator so every run parses the same texts.
class Lcg {
 public:
  std::uint32_t Next() {
    // The multiplication is meant to overflow: unsigned 64-bit arithmetic wraps, which gives the
    // generator its modulus of 2^64.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps the top 31 bits, so results run from 0 to 2^31 - 1. The low bits of such a generator
    // repeat after short periods and would make poor choices for Below.
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // Gives 0 to n - 1 and moves the generator on by one step; n must not be 0. An added or removed
  // call changes the values drawn after it, and so the rest of the text.
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }

 private:
  std::uint64_t state_ = 0x5eed;
};

// `text` as the body of a JSON string (quotes and backslashes escaped).
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // {"a":1} comes out as "{\"a\":1}". Control characters pass through unescaped, so callers must
    // not hand in raw line breaks or tabs.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string SettingsObject(Lcg& rng, int members) {
  static const char* const kWords[] = {"interstitial", "rewarded", "banner", "level", "road",
                                       "vehicle", "boost", "coins", "daily", "offer"};
  std::string out = "{";
  for (int i = 0; i < members; ++i) {
    if (i) out += ',';
    // The index in the middle keeps the keys of one object distinct even when the same two words
    // are drawn again, as in level_7_road and level_8_road.
    out += Quoted(std::string(kWords[rng.Below(10)]) + "_" + std::to_string(i) + "_" + kWords[rng.Below(10)]);
    out += ':';
    // Draws 0 to 6, so the default branch stands for 6 alone and the seven kinds of value are
    // equally likely.
    switch (rng.Below(7)) {
      case 0: out += std::to_string(rng.Next()); break;
      case 1: out += std::to_string(rng.Below(100000)) + "." + std::to_string(rng.Below(1000)); break;
      case 2: out += rng.Below(2) ? "true" : "false"; break;
      case 3: out += Quoted(std::string("value ") + kWords[rng.Below(10)] + " " + std::to_string(rng.Below(1000))); break;
      case 4: {
        out += '[';
        // Between 2 and 9 elements, so the array is never empty.
        const int n = 2 + static_cast<int>(rng.Below(8));
        for (int k = 0; k < n; ++k) {
          if (k) out += ',';
          out += std::to_string(rng.Below(5000));
        }
        out += ']';
        break;
      }
      case 5:
        // The drawn number is written straight after "0.", without padding: 7 gives 0.7 and 42
        // gives 0.42.
        out += R"({"enabled":true,"interval":)" + std::to_string(rng.Below(600)) + R"(,"weight":0.)" +
               std::to_string(rng.Below(100)) + R"(,"tag":")" + kWords[rng.Below(10)] + "\"}";
        break;
      default: out += Quoted(std::string("caf\\u00e9 ") + kWords[rng.Below(10)] + " \\n line"); break;
    }
  }
  return out + "}";
}

std::string Handshake() {
  Lcg rng;
  const std::string gameSettings =
      R"({"interstitialInterval":45,"rewardedEnabled":true,"minVersion":"1.4.2","bannerRefresh":30.0,)"
      R"("levels":[1,2,3,5,8,13,21],"store":{"url":"https://example.invalid/app","rate":4.5}})";
  // Goes into the answer through Quoted, so a parser meets it as one long string full of escapes
  // and not as a nested object. That makes unescaping a large part of this document's cost.
  const std::string settings = SettingsObject(rng, 24);
  return R"({"ServerReturnCode":0,"playerId":918273645,"serverTime":1718035200,"abTestId":12,)"
         R"("abTestGroup":"B","gameSettings":)" +
         Quoted(gameSettings) + R"(,"settings":)" + Quoted(settings) +
         R"(,"qualitySetting":{"level":2,"thresholds":[24.5,40.0,55.5],"tuning":{"sampleSeconds":5,)"
         R"("minFps":20,"enabled":true,"notes":null}}})";
}

std::string Progress100() {
  Lcg rng;
  std::string out = R"({"ServerReturnCode":0,"ProgressList":[)";
  for (int i = 0; i < 100; ++i) {
    if (i) out += ',';
    // The names run from level_1_complete to level_100_complete; the drawn numbers stay within 1
    // to 5 for stepCount, 0 to 899 for stepDuration and 0 to 2 for status.
    out += R"({"stepName":"level_)" + std::to_string(i + 1) + R"(_complete","stepCount":)" +
           std::to_string(1 + rng.Below(5)) + R"(,"stepDuration":)" + std::to_string(rng.Below(900)) +
           R"(,"status":)" + std::to_string(rng.Below(3)) + "}";
  }
  return out + "]}";
}

std::string Settings100k() {
  Lcg rng;
  // About 36 bytes a member on average: 2800 members come to roughly 100 KB.
  return SettingsObject(rng, 2800);
}

const std::string& Document(const std::string& name) {
  // The first call builds all three texts, whichever name it asks for, and later calls reuse them.
  // The benchmarks fetch their text before the loop, so generating it is not timed.
  static const std::string handshake = Handshake();
  static const std::string progress = Progress100();
  static const std::string settings = Settings100k();
  // A name that matches neither of the first two gets the settings text, without an error.
  return name == "handshake" ? handshake : name == "progress100" ? progress : settings;
}

void BM_JsonKel(benchmark::State& state, const char* name) {
  const std::string& text = Document(name);
  for (auto _ : state) {
    // The value is created and destroyed inside the loop, so freeing the parsed tree counts too,
    // as it does in the other two parsers' loops.
    KelvoUtils::JsonValue v = KelvoUtils::Json::Deserialize(text);
    benchmark::DoNotOptimize(v);
  }
  // Turns the time into bytes per second, which allows for the different lengths of the documents.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_JsonRapid(benchmark::State& state, const char* name) {
  const std::string& text = Document(name);
  for (auto _ : state) {
    rapidjson::Document d;
    // This overload reads up to the terminating zero, so the text must not contain a zero byte. A
    // parse error is kept in the document and not thrown.
    d.Parse(text.c_str());
    benchmark::DoNotOptimize(d.HasParseError());
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_JsonNlohmann(benchmark::State& state, const char* name) {
  const std::string& text = Document(name);
  for (auto _ : state) {
    // Throws on malformed text by default, so a broken generator would end the run here.
    nlohmann::json j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// The first name after the function becomes part of the row's label, while the string picks the
// text in Document. Keep them equal: a misspelt string would time settings100k under another
// label.
BENCHMARK_CAPTURE(BM_JsonKel, handshake, "handshake");
BENCHMARK_CAPTURE(BM_JsonRapid, handshake, "handshake");
BENCHMARK_CAPTURE(BM_JsonNlohmann, handshake, "handshake");
BENCHMARK_CAPTURE(BM_JsonKel, progress100, "progress100");
BENCHMARK_CAPTURE(BM_JsonRapid, progress100, "progress100");
BENCHMARK_CAPTURE(BM_JsonNlohmann, progress100, "progress100");
BENCHMARK_CAPTURE(BM_JsonKel, settings100k, "settings100k");
BENCHMARK_CAPTURE(BM_JsonRapid, settings100k, "settings100k");
BENCHMARK_CAPTURE(BM_JsonNlohmann, settings100k, "settings100k");

}  // namespace
