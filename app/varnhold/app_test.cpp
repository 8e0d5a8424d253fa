/*
 * Checks the game from two sides: inside the test process, by calling the option parser and
 * loading content into a world, and from outside, by starting the built executable through a shell
 * and judging its exit status and printed text. Outside runs go through RunShell, mostly with a
 * command line built by GameCommand, and come back as a RunResult. The AppTest fixture gives a
 * test a folder of its own for configs, saves, logs and pictures. The second half loads the real
 * content with the game's components registered and steps the demo scene by hand. Tests there that
 * use the default store must point it at a temporary folder before loading and reset it
 * afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "app/varnhold/options.h"
#include "engine/content/content_service.h"
#include "engine/core/world.h"
#include "engine/render/image_codec.h"
#include "engine/storage/database.h"
#include "engine/storage/key_value_store.h"

namespace varnhold {
namespace {

// What a shell command left behind. The status stays -1 when the command could not be started or
// its shell was ended by a signal, so -1 can't be mistaken for an exit code, which lies between 0
// and 255.
struct RunResult {
  int status = -1;
  std::string output;
};

// The game executable with DISPLAY cleared, so the run is headless whatever machine runs the tests.
// The executable's own tests play the demo scene unless they name another.
std::string GameCommand(const std::string& args) {
  // This is a plain text search, so a caller that names a scene must spell the option out in
  // `args`. Otherwise the Demo scene is appended after the caller's own options.
  std::string scene = args.find("--scene") == std::string::npos ? " --scene Scenes/Demo" : "";
  // Error output is folded into standard output because popen captures just the latter.
  // RunGameAndSignal cuts this exact ending off again, so the two must change together.
  return std::string("env -u DISPLAY -u WAYLAND_DISPLAY '") + VARNHOLD_EXECUTABLE + "' " + args + scene + " 2>&1";
}

// Runs a shell command, capturing what it prints and its exit status.
RunResult RunShell(const std::string& cmd) {
  // Starts with status -1 and no output, which is what the caller gets when popen fails.
  RunResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  // One fgets call takes at most 511 characters; longer lines arrive in pieces and are joined
  // again by the append.
  std::array<char, 512> buf;
  while (std::fgets(buf.data(), buf.size(), p)) r.output += buf.data();
  // pclose waits for the shell to end and returns a raw wait status, not an exit code: an exit
  // code of 3 must be unpacked with WEXITSTATUS before it can be compared.
  int raw = pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// For runs that need nothing around the command. Tests that add `timeout` or environment variables
// in front join GameCommand and RunShell themselves.
RunResult RunGame(const std::string& args) { return RunShell(GameCommand(args)); }

// Starts the game, waits until its frames run (a busy machine may take seconds to load), then
// sends `signal` and waits for it to end.
RunResult RunGameAndSignal(const std::string& args, const std::string& signal, const std::filesystem::path& log) {
  // Single quotes protect the log path, so it must not contain one itself.
  std::string command = GameCommand(args);
  // Drops the closing redirection, because the output has to go to the log file instead, where
  // grep can watch it while the game is still running.
  command.resize(command.size() - std::string(" 2>&1").size());
  // `env` replaces itself with the game, so $! is the game's own process and the signal reaches it
  // directly. The loop polls 300 times at 0.1 s, about 30 s in all, and then the signal is sent
  // whether or not the text appeared. The status is saved before `cat`, which would otherwise
  // overwrite $?, and becomes the exit status of the whole command.
  return RunShell(command + " > '" + log.string() + "' 2>&1 & pid=$!; " +
                  "for i in $(seq 300); do grep -q 'saves in' '" + log.string() + "' && break; sleep 0.1; done; " +
                  "sleep 0.5; kill -" + signal + " $pid; wait $pid; status=$?; cat '" + log.string() + "'; exit $status");
}

// Gives a test its own folder, named after the process and the test, so tests running in parallel
// processes do not share files. The folder goes in the destructor, which also runs after a failed
// assertion.
class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    dir = std::filesystem::temp_directory_path() /
          ("varnhold-app-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  ~AppTest() override { std::filesystem::remove_all(dir); }
  // Calls the option parser in this process, without starting the game. The list is taken by
  // value, so adding the program name in front, where argv[0] is expected, leaves the caller's
  // list alone. The strings are borrowed pointers and must outlive the call.
  ParseResult Parse(std::vector<const char*> args, AppOptions& o, std::string& msg) {
    args.insert(args.begin(), "varnhold");
    return ParseOptions(static_cast<int>(args.size()), args.data(), o, msg);
  }
  // Also serves as the --data-dir of many runs, so their saves land here and vanish with the test.
  std::filesystem::path dir;
};

TEST_F(AppTest, OptionsParseAndRejectBadInput) {
  AppOptions o;
  std::string msg;
  // An ASSERT, since the field checks below mean nothing when the parse was refused; `msg` then
  // tells why.
  ASSERT_EQ(Parse({"--headless", "--seed", "7", "--max-seconds", "2.5", "--data-dir", "/tmp/x", "--debug-log",
                   "--screenshot", "a.png", "--screenshot-at", "0.5", "--fast", "--vsync", "2", "--target-fps", "50",
                   "--width", "300", "--height", "600"},
                  o, msg),
            ParseResult::Run)
      << msg;
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.seed, 7u);
  EXPECT_DOUBLE_EQ(o.maxSeconds, 2.5);
  EXPECT_EQ(o.dataDir, "/tmp/x");
  EXPECT_TRUE(o.debugLog);
  EXPECT_EQ(o.screenshotFile, "a.png");
  EXPECT_DOUBLE_EQ(o.screenshotAt, 0.5);
  EXPECT_TRUE(o.fast);
  EXPECT_EQ(o.vsync, 2);
  EXPECT_EQ(o.targetFrameRate, 50);
  EXPECT_EQ(o.width, 300);
  EXPECT_EQ(o.height, 600);
  // A second parse into the same AppOptions, checking just the options given here.
  ASSERT_EQ(Parse({"--level", "5", "--pilot-wait", "2.5", "--debug-panel"}, o, msg), ParseResult::Run) << msg;
  EXPECT_EQ(o.startLevel, 5);
  EXPECT_DOUBLE_EQ(o.pilotWait, 2.5);
  EXPECT_TRUE(o.debugPanel);
  // The picture may be taken in the very last frame.
  EXPECT_EQ(Parse({"--screenshot", "a.png", "--screenshot-at", "0.2", "--max-seconds", "0.2"}, o, msg), ParseResult::Run)
      << msg;

  // A refused command line and a piece of the message it must produce.
  struct Bad {
    std::vector<const char*> args;
    const char* says;
  };
  // Many cases sit right at an edge. 4294967296 is one more than the highest seed, 4294967295,
  // which other tests here accept. "nan" and "inf" do parse as floating-point numbers, so they
  // need a refusal of their own. A bare "--seed" checks an option whose value is missing.
  for (const Bad& b : {
           Bad{{"--bogus"}, "bogus"},
           Bad{{"--seed", "x"}, "not a number"},
           Bad{{"--seed", "-1"}, "out of range"},
           Bad{{"--seed", "4294967296"}, "out of range"},
           Bad{{"--seed", "2.5"}, "not a whole number"},
           Bad{{"--seed"}, "--seed"},
           Bad{{"--max-seconds", "-1"}, "negative"},
           Bad{{"--max-seconds", "nan"}, "not a finite number"},
           Bad{{"--max-seconds", "inf"}, "not a finite number"},
           Bad{{"--max-seconds", "abc"}, "'abc' is not a number"},
           Bad{{"--screenshot", "a.png", "--screenshot-at", "nan"}, "not a finite number"},
           Bad{{"--screenshot", "a.png", "--screenshot-at", "-inf"}, "not a finite number"},
           Bad{{"--screenshot", ""}, "file name is empty"},
           Bad{{"--screenshot-at", "0.5"}, "no --screenshot"},
           Bad{{"--screenshot", "a.png", "--max-seconds", "0.2"}, "after the run ends"},  // the default is 1 s
           Bad{{"--screenshot", "a.png", "--screenshot-at", "5", "--max-seconds", "2"}, "after the run ends"},
           Bad{{"--width", "0"}, "--width"},
           Bad{{"--height", "99999"}, "out of range"},
           Bad{{"--vsync", "5"}, "from 0 to 4"},
           Bad{{"--target-fps", "0"}, "from 1 to 1000"},
           Bad{{"--config", "/nonexistent/file.json"}, "file.json"},
           Bad{{"--level", "0"}, "from 1 to 1000000"},
           Bad{{"--level", "2.5"}, "not a whole number"},
           Bad{{"--pilot-wait", "-1"}, "negative"},
           Bad{{"--pilot-wait", "inf"}, "not a finite number"},
       }) {
    // Some cases have a single argument, so the second is printed only when it exists.
    EXPECT_EQ(Parse(b.args, o, msg), ParseResult::ExitError) << b.args[0] << " " << (b.args.size() > 1 ? b.args[1] : "");
    EXPECT_NE(msg.find(b.says), std::string::npos) << msg;
    // A refusal has to stay short enough to read at a glance.
    EXPECT_LT(msg.size(), 200u) << msg;
  }
  // The help text comes back through `msg` as well, with a result that tells the caller to stop
  // with success.
  EXPECT_EQ(Parse({"--help"}, o, msg), ParseResult::ExitOk);
  for (const char* part : {"--screenshot-at", "Exit status", "2 for bad options", "VARNHOLD_CONTENT_ROOT", "N=60",
                           "PATH=Scenes/Boot", "SECONDS=1"})
    EXPECT_NE(msg.find(part), std::string::npos) << part << " missing from\n" << msg;
}

// Reads in binary so bytes compare exactly. A file that can't be opened gives an empty string, not
// an error.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// run.sh prints this file as the game's part of its help, without building anything.
TEST_F(AppTest, TheHelpFileIsTheExecutablesOwnHelp) {
  // Goes to RunShell directly: GameCommand would add a scene and mix in error output. Here the
  // help has to arrive on standard output, byte for byte as in the file.
  RunResult r = RunShell(std::string("'") + VARNHOLD_EXECUTABLE + "' --help");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, ReadFile(std::filesystem::path(VARNHOLD_SOURCE_DIR) / "app/varnhold/help.txt"))
      << "after changing the options: build/debug/app/varnhold/varnhold --help > app/varnhold/help.txt";
}

// True when `word` stands in `text` with no letter or digit joined to it.
bool HasWord(const std::string& text, const std::string& word) {
  // An index past the end counts as not joined, so a word closing the text is found. The cast is
  // needed because isalnum is undefined for negative char values. An underscore or a dash does not
  // join: "width" is found in "--width" but not in "widths".
  auto joined = [&](std::size_t i) { return i < text.size() && std::isalnum(static_cast<unsigned char>(text[i])); };
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
    if ((at == 0 || !joined(at - 1)) && !joined(at + word.size())) return true;
  return false;
}

// Every key a config file may hold is named in the help, and the file takes each of them.
TEST_F(AppTest, TheHelpNamesEveryConfigKey) {
  AppOptions o;
  std::string help;
  ASSERT_EQ(Parse({"--help"}, o, help), ParseResult::ExitOk);
  // The value is raw JSON and is pasted into the file unchanged, which is why strings carry their
  // own quotes.
  const struct {
    const char* key;
    const char* value;
  } keys[] = {{"width", "400"},    {"height", "800"},        {"multiTouch", "false"},    {"vsync", "0"},
              {"targetFrameRate", "30"}, {"dataDir", "\"/d\""}, {"seed", "3"},          {"scene", "\"Scenes/Boot\""},
              {"contentRoot", "\"/c\""}, {"debugLog", "true"},  {"gm", "\"gm.json\""},
              {"volume", "0.5"},         {"mute", "true"}};
  for (const auto& k : keys) {
    const std::filesystem::path file = dir / (std::string(k.key) + ".json");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the parser opens the file.
    std::ofstream(file) << "{\"" << k.key << "\": " << k.value << "}";
    std::string msg;
    EXPECT_EQ(Parse({"--config", file.c_str()}, o, msg), ParseResult::Run) << k.key << ": " << msg;
    // A whole-word search matters for short keys: "gm" must not count as named because of a word
    // such as "pigment".
    EXPECT_TRUE(HasWord(help, k.key)) << k.key << " missing from\n" << help;
  }
}

// ./run.sh --help in an empty home, with every program a build or an install would run replaced by
// one that leaves a mark: the help comes out, and nothing is built, installed, started or written.
TEST_F(AppTest, RunScriptHelpBuildsStartsAndWritesNothing) {
  namespace fs = std::filesystem;
  const fs::path bin = dir / "bin", home = dir / "home", marks = dir / "marks";
  fs::create_directories(bin);
  fs::create_directories(home);
  for (const char* tool : {"cmake", "ninja", "ctest", "apt-get", "dpkg-query", "sudo"}) {
    std::ofstream(bin / tool) << "#!/bin/sh\necho " << tool << " >> '" << marks.string() << "'\n";
    fs::permissions(bin / tool, fs::perms::owner_all);
  }
  const std::string source = VARNHOLD_SOURCE_DIR;
  for (const char* ask : {"--help", "-h", "--headless --help"}) {
    RunResult r = RunShell("cd '" + home.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + home.string() +
                           "' XDG_DATA_HOME='" + (home / "data").string() + "' PATH='" + bin.string() +
                           ":/usr/bin:/bin' '" + source + "/run.sh' " + ask + " 2>&1");
    EXPECT_EQ(r.status, 0) << ask << "\n" << r.output;
    EXPECT_NE(r.output.find("Without options it opens a window"), std::string::npos) << ask << "\n" << r.output;
    const std::string game = ReadFile(fs::path(source) / "app/varnhold/help.txt");
    // An ends-with test. The size must be strictly greater, so the script has to print something
    // of its own first; checking that first also keeps the unsigned subtraction from wrapping
    // around.
    EXPECT_TRUE(r.output.size() > game.size() && r.output.compare(r.output.size() - game.size(), game.size(), game) == 0)
        << ask << ": the game's help should close it\n" << r.output;
    // The text after << is evaluated only on failure, so the marks file is read only when it
    // exists.
    EXPECT_FALSE(fs::exists(marks)) << ask << " ran: " << ReadFile(marks);
    std::vector<std::string> written;
    for (const auto& e : fs::recursive_directory_iterator(home)) written.push_back(e.path().string());
    // front() is reached only when the check fails, and then the list has at least one entry.
    EXPECT_TRUE(written.empty()) << ask << " wrote " << written.front();
  }
}

TEST_F(AppTest, ConfigFileIsAppliedAndTheCommandLineWins) {
  // The seed appears twice on purpose: the later 4294967295 has to win over 3. It is also the
  // largest seed accepted, so it shows that the value is not squeezed through a signed 32-bit
  // integer.
  std::ofstream(dir / "ok.json") << R"({"seed": 3, "width": 400, "height": 800, "dataDir": "/from/config",
                                        "vsync": 0, "targetFrameRate": 30, "seed": 4294967295})";
  AppOptions o;
  std::string msg;
  std::string ok = (dir / "ok.json").string();
  ASSERT_EQ(Parse({"--config", ok.c_str(), "--data-dir", "/from/cli"}, o, msg), ParseResult::Run) << msg;
  EXPECT_EQ(o.seed, 4294967295u);
  EXPECT_EQ(o.width, 400);
  EXPECT_EQ(o.vsync, 0);
  EXPECT_EQ(o.targetFrameRate, 30);
  // Both sources set the folder; the other settings come from the file alone.
  EXPECT_EQ(o.dataDir, "/from/cli");

  // Each refused with the file and the setting named, never cut or wrapped into range.
  const std::string deepScene = R"({"scene": )" + std::string(5000, '[') + std::string(5000, ']') + "}";
  // A refused config file. An empty `setting` marks a fault in the JSON as a whole, where there is
  // no setting to name.
  struct Bad {
    const char* json;
    const char* setting;
    const char* says;
  };
  int n = 0;
  // The width 4294967836 is 2^32 + 540: cut to 32 bits it would turn into a believable 540, so it
  // must be refused and not wrapped. 400.0 is refused even though its value is whole, so the
  // spelling counts too. The nested scene is 5000 deep, well past the limit of 1000.
  for (const Bad& b : {
           Bad{R"({"widht": 400})", "widht", "unknown setting"},
           Bad{R"({"seed": )", "", "not valid JSON"},
           Bad{R"({"seed": "three"})", "seed", "expected a whole number"},
           Bad{R"({"width": 4294967836})", "width", "out of range"},
           Bad{R"({"seed": -1})", "seed", "out of range"},
           Bad{R"({"seed": 4294967296})", "seed", "out of range"},
           Bad{R"({"width": 400.7})", "width", "not a whole number"},
           Bad{R"({"height": 400.0})", "height", "not a whole number"},
           Bad{R"({"vsync": true})", "vsync", "expected a whole number from 0 to 4"},
           Bad{R"({"targetFrameRate": 0})", "targetFrameRate", "out of range"},
           Bad{R"({"debugLog": 1})", "debugLog", "expected true or false"},
           Bad{R"({"scene": 5})", "scene", "expected a string"},
           Bad{R"({"width": 1e999})", "width", "number 1e999 is out of range"},
           Bad{R"({"seed": -2e400})", "seed", "number -2e400 is out of range"},
           Bad{deepScene.c_str(), "", "nested more than 1000 deep"},
       }) {
    // Each case gets its own file name, so finding that name in the message proves it speaks of
    // this file and not an earlier one.
    std::string name = "bad" + std::to_string(++n) + ".json";
    std::ofstream(dir / name) << b.json;
    std::string path = (dir / name).string();
    // `o` is shared by all the cases; only the result and the message are looked at here.
    EXPECT_EQ(Parse({"--config", path.c_str()}, o, msg), ParseResult::ExitError) << b.json;
    EXPECT_NE(msg.find(name), std::string::npos) << msg;
    // Tests the first character, so the quoted name is looked for only in cases that have one.
    if (*b.setting) {
      EXPECT_NE(msg.find(std::string("\"") + b.setting + "\""), std::string::npos) << msg;
    }
    EXPECT_NE(msg.find(b.says), std::string::npos) << msg;
  }
}

TEST_F(AppTest, VolumeAndMuteComeFromTheCommandLineOrTheConfigFile) {
  AppOptions o;
  std::string msg;
  ASSERT_EQ(Parse({}, o, msg), ParseResult::Run) << msg;
  EXPECT_FALSE(o.volume);  // unset: the stored settings stand
  EXPECT_FALSE(o.mute);
  ASSERT_EQ(Parse({"--volume", "0.4", "--mute"}, o, msg), ParseResult::Run) << msg;
  // -1 lies outside the range of volumes, so an option left unset can't pass for a real value.
  EXPECT_FLOAT_EQ(o.volume.value_or(-1), 0.4f);
  EXPECT_EQ(o.mute, true);
  std::ofstream(dir / "sound.json") << R"({"volume": 0.7, "mute": false})";
  std::string config = (dir / "sound.json").string();
  ASSERT_EQ(Parse({"--config", config.c_str()}, o, msg), ParseResult::Run) << msg;
  EXPECT_FLOAT_EQ(o.volume.value_or(-1), 0.7f);
  EXPECT_EQ(o.mute, false);
  // The command line overrides the file in both settings. Zero is the interesting volume: it is a
  // value that was given and must not be treated as unset, which value_or(-1) would reveal.
  ASSERT_EQ(Parse({"--config", config.c_str(), "--volume", "0", "--mute"}, o, msg), ParseResult::Run) << msg;
  EXPECT_FLOAT_EQ(o.volume.value_or(-1), 0.0f);
  EXPECT_EQ(o.mute, true);

  // One refusal from either source. When `json` is set, `args` is left empty and the test builds
  // the --config arguments itself.
  struct Bad {
    std::vector<const char*> args;
    const char* json;  // written to a config file when not null
    const char* says;
  };
  int n = 0;
  for (const Bad& b : {
           Bad{{"--volume", "1.5"}, nullptr, "not a number from 0 to 1"},
           Bad{{"--volume", "-0.1"}, nullptr, "not a number from 0 to 1"},
           Bad{{"--volume", "nan"}, nullptr, "not a number from 0 to 1"},
           Bad{{"--volume", "loud"}, nullptr, "'loud'"},
           Bad{{}, R"({"volume": 2})", "expected a number from 0 to 1"},
           Bad{{}, R"({"volume": "half"})", "expected a number from 0 to 1"},
           Bad{{}, R"({"mute": 1})", "expected true or false"},
       }) {
    // A copy, because file cases replace it.
    std::vector<const char*> args = b.args;
    // Declared outside the `if` so that the pointer put into `args` still points at living text
    // when Parse runs.
    std::string path;
    if (b.json) {
      path = (dir / ("badsound" + std::to_string(++n) + ".json")).string();
      std::ofstream(path) << b.json;
      args = {"--config", path.c_str()};
    }
    // b.args[1] is read only for command-line cases, which all have two arguments.
    EXPECT_EQ(Parse(args, o, msg), ParseResult::ExitError) << (b.json ? b.json : b.args[1]);
    EXPECT_NE(msg.find(b.says), std::string::npos) << msg;
  }
}

// Settings given once are kept in the data folder for the runs after; a headless run opens no device.
TEST_F(AppTest, VolumeAndMuteLastAcrossRunsAndAHeadlessRunOpensNoDevice) {
  // Starts with a space so it can be appended to other options. The runs below share this data
  // folder, which is what carries the settings from one to the next.
  const std::string data = " --fast --max-seconds 0.3 --data-dir '" + dir.string() + "'";
  // Opens the store anew on each call, after the game has ended, so it sees what was really saved.
  // A missing key reads as -1, which matches none of the expected pairs.
  auto stored = [&] {
    engine::storage::KeyValueStore store(engine::storage::Database::OpenInDirectory(dir));
    return std::make_pair(store.GetFloat("soundVolume", -1), store.GetInt("soundMuted", -1));
  };
  // The variable names an audio driver that does not exist, and `env -u` passes it on to the game.
  // An attempt to use sound could not quietly succeed on a machine that has a sound card.
  RunResult r = RunShell("SDL_AUDIODRIVER=no-such-driver " + GameCommand("--volume 0.25 --mute" + data));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("Audio:"), std::string::npos) << r.output;
  EXPECT_EQ(stored(), std::make_pair(0.25f, 1));
  // No sound options this time: the run must leave the stored pair as it was.
  r = RunGame(data);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(stored(), std::make_pair(0.25f, 1));
  std::ofstream(dir / "unmute.json") << R"({"mute": false})";
  // The file sets only the mute, so the stored volume of 0.25 has to survive while the mute goes
  // from 1 to 0.
  r = RunGame("--config '" + (dir / "unmute.json").string() + "'" + data);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(stored(), std::make_pair(0.25f, 0));
}

// A window run hears the game through the device SDL chooses; SDL's disk driver stands in for a
// sound card and keeps what it was sent.
TEST_F(AppTest, AWindowRunPlaysItsSoundThroughTheDevice) {
  if (RunShell("command -v xvfb-run").status != 0) GTEST_SKIP() << "xvfb-run is not installed";
  const std::filesystem::path raw = dir / "audio.raw";
  RunResult r;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Display numbers run from 100 to 20099. With process 5000 the attempts use 5113, 13032 and
    // 951. The 13 keeps this test off the number the frame rate test would take in the same
    // process, where the first attempt would be 5100.
    std::string display = std::to_string(100 + (::getpid() + 13 + attempt * 7919) % 20000);
    // GameCommand can't be used here, since it clears the DISPLAY that xvfb-run sets up. As no
    // scene is named either, the game starts with its default one.
    r = RunShell("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + raw.string() + "' xvfb-run -n " + display +
                 " -s '-screen 0 800x1400x24' '" + VARNHOLD_EXECUTABLE + "' --autoplay --max-seconds 3 --width 120 --height 260 " +
                 "--data-dir '" + dir.string() + "' 2>&1");
    // Only a display that failed to start is worth another try. Other failures leave the loop and
    // are judged by the checks below.
    if (r.output.find("Xvfb failed to start") == std::string::npos) break;
  }
  if (r.output.find("Xvfb failed to start") != std::string::npos) GTEST_SKIP() << "no virtual display could start";
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Audio: disk device"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("sound volume 100%, on (M mutes)"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("[error]"), std::string::npos) << r.output;
  // The disk driver writes bare samples with no header, read back here as native floats. An
  // incomplete float at the end makes read() fail and is dropped.
  std::ifstream in(raw, std::ios::binary);
  std::vector<float> samples;
  float x = 0;
  while (in.read(reinterpret_cast<char*>(&x), sizeof x)) samples.push_back(x);
  ASSERT_GT(samples.size(), 44100u) << "less than half a second reached the device";
  float peak = 0;
  // Takes the absolute value because a waveform swings to both sides of zero. The peak must be
  // clearly above silence and still below 1.0, the full scale of float audio.
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  EXPECT_GT(peak, 0.01f) << "the truck's drive was silent";
  EXPECT_LT(peak, 1.0f);
}

TEST_F(AppTest, HeadlessRunQuitsCleanly) {
  RunResult r = RunGame("--fast --max-seconds 3 --data-dir '" + dir.string() + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("no display found, running headless"), std::string::npos) << r.output;
  // 3 x 60 = 180 frames, and matching only the first two digits lets 180 to 189 pass, so a few
  // extra frames do not fail the test.
  EXPECT_NE(r.output.find("quit after 18"), std::string::npos) << r.output;  // 3 s at 60 frames a second
}

TEST_F(AppTest, QuitSignalsEndTheGameThroughItsQuitHandlers) {
  // The game runs in real time here; the signal ends it long before its time limit.
  for (const char* signal : {"HUP", "INT", "TERM"}) {
    RunResult r = RunGameAndSignal("--max-seconds 60 --data-dir '" + dir.string() + "'", signal, dir / "run.log");
    // A game that died from the signal would give 128 plus its number, such as 143 for TERM. Zero
    // means it caught the signal and ended by itself.
    EXPECT_EQ(r.status, 0) << signal << "\n" << r.output;
    EXPECT_NE(r.output.find("quit after"), std::string::npos) << signal << "\n" << r.output;
  }
}

TEST_F(AppTest, NonFiniteTimesAreRefusedBeforeTheRunStarts) {
  // "nan" used to be taken and the run never ended; `timeout` turns such a hang into status 124.
  for (const char* args : {"--fast --max-seconds nan", "--fast --max-seconds inf",
                           "--fast --screenshot x.png --screenshot-at nan"}) {
    RunResult r = RunShell("timeout 20 " + GameCommand(args));
    // Status 2 is the one for bad options, so it tells a refusal apart from the 124 of a run that
    // hung.
    EXPECT_EQ(r.status, 2) << args << "\n" << r.output;
    EXPECT_NE(r.output.find("not a finite number"), std::string::npos) << r.output;
  }
}

TEST_F(AppTest, AScreenshotThatCannotBeWrittenFailsWithNoFileLeft) {
  // /dev/full can be opened, but writing to it fails as on a full disk. The failure therefore
  // comes while the picture is being saved, not when the file is opened.
  RunResult full = RunGame("--fast --screenshot /dev/full --screenshot-at 0.1 --width 64 --height 128");
  EXPECT_EQ(full.status, 4) << full.output;
  EXPECT_NE(full.output.find("No space left on device"), std::string::npos) << full.output;
  // The success message must not appear after a failed write.
  EXPECT_EQ(full.output.find("written"), std::string::npos) << full.output;

  // The second kind of failure: the parent folder does not exist, so the file can't even be
  // created, and the run must not create it.
  std::filesystem::path missing = dir / "no-such-folder" / "shot.png";
  RunResult r = RunGame("--fast --screenshot '" + missing.string() + "' --screenshot-at 0.1 --width 64 --height 128");
  EXPECT_EQ(r.status, 4) << r.output;
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(AppTest, AQuitBeforeTheScreenshotTimeStillTakesIt) {
  std::filesystem::path shot = dir / "early.png";
  // The picture is due at 50 s of real time, while the helper sends its signal after roughly 30 s
  // at the latest. It can therefore only exist if quitting takes it early.
  RunResult r = RunGameAndSignal("--screenshot '" + shot.string() + "' --screenshot-at 50 --width 64 --height 128", "TERM",
                                 dir / "run.log");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("taking it now"), std::string::npos) << r.output;
  EXPECT_TRUE(std::filesystem::exists(shot)) << r.output;
}

// Every "peak memory N MB" the game printed, in order, in megabytes.
std::vector<double> PeakMemories(const std::string& output) {
  std::vector<double> out;
  // The 12 is the length of "peak memory ". stod stops at the first character that is not part of
  // the number, so the " MB" behind it does no harm, but it throws when no number follows.
  for (std::size_t at = output.find("peak memory "); at != std::string::npos; at = output.find("peak memory ", at + 1))
    out.push_back(std::stod(output.substr(at + 12)));
  return out;
}

TEST_F(AppTest, MemoryStaysFlatOverALongRunThatDraws) {
  // An offscreen run never swaps buffers; the driver used to queue every frame's work and grow by
  // about 20 MB per second of play at the window size. --debug-log reports the peak every 300
  // frames (5 s here): after the first report, once the drivers have warmed up, it must hold.
  std::string shot = (dir / "m.png").string();
  // 10 s at 60 frames a second makes 600 frames, hence reports at 300 and 600, the two required
  // below. Asking for a screenshot is what makes a headless run draw.
  RunResult r = RunGame("--fast --debug-log --max-seconds 10 --screenshot-at 1 --screenshot " + shot);
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<double> peaks = PeakMemories(r.output);
  ASSERT_GE(peaks.size(), 2u) << r.output;
  // Growth of 20 MB a second over the 5 s between the reports would add about 100 MB, far over the
  // 40 MB allowed for ordinary variation.
  EXPECT_LT(peaks.back(), peaks.front() + 40) << "at 5 s: " << peaks.front() << " MB, at 10 s: " << peaks.back() << " MB";
}

TEST_F(AppTest, InAWindowTheLoopHoldsTheTargetFrameRate) {
  if (RunShell("command -v xvfb-run").status != 0) GTEST_SKIP() << "xvfb-run is not installed";
  // A virtual display takes a swap interval but never waits for a refresh: the loop used to run at
  // hundreds of frames a second there. The run lasts 2 s of real time.
  for (const char* pacing : {"--target-fps 30", "--vsync 0 --target-fps 30", "--vsync 2 --target-fps 50"}) {
    // A display number of this process's own: parallel xvfb-run -a calls can pick the same one.
    // On a busy machine the virtual display can miss xvfb-run's start-up wait: try again then.
    RunResult r;
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::string display = std::to_string(100 + (::getpid() + attempt * 7919) % 20000);
      r = RunShell("xvfb-run -n " + display + " -s '-screen 0 800x1400x24' '" + VARNHOLD_EXECUTABLE +
                   "' --max-seconds 2 --width 120 --height 260 --data-dir '" + dir.string() + "' " + pacing + " 2>&1");
      if (r.output.find("Xvfb failed to start") == std::string::npos) break;
    }
    if (r.output.find("Xvfb failed to start") != std::string::npos) GTEST_SKIP() << "no virtual display could start";
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_NE(r.output.find("window open"), std::string::npos) << r.output;
    // The search text is 11 characters long, so the frame count starts at `at` + 11.
    std::size_t at = r.output.find("quit after ");
    ASSERT_NE(at, std::string::npos) << r.output;
    int frames = std::stoi(r.output.substr(at + 11));
    // 2 s x 30 = 60 frames, with 4 to spare, gives a limit of 64. It fits all three pacings: with
    // vsync 2 a 60 Hz display allows 60 / 2 = 30, which is below the target of 50.
    EXPECT_LE(frames, 2 * 30 + 4) << pacing;  // 30 a second: vsync 2 on a 60 Hz display binds first
    // It ran at all. No lower rate: on a busy machine loading can take most of the 2 s.
    EXPECT_GE(frames, 1) << pacing;
  }
}

TEST_F(AppTest, AQuitRequestStopsALoadAndNothingIsBuilt) {
  // The test's folder acts as a content root here, so "Scenes/Big" means Scenes/Big.json inside
  // it.
  std::filesystem::create_directories(dir / "Scenes");
  std::ofstream scene(dir / "Scenes" / "Big.json");
  scene << R"({"roots": [)";
  // 3000 small root objects make the load long enough to be stopped in the middle, and later give
  // an exact number to count. The comma goes before each object except the first.
  for (int i = 0; i < 3000; ++i) scene << (i ? "," : "") << R"({"name": "o)" << i << R"("})";
  scene << "]}";
  // The stream stays in scope, so it has to be closed by hand; otherwise the end of the file might
  // still sit in its buffer when the load reads it.
  scene.close();
  engine::World world;
  auto& content = world.GetService<engine::ContentService>();
  content.Configure({dir});
  int polls = 0;
  // Says stop from the 101st poll on and keeps saying so. It refers to the local `polls`, so the
  // content service must not call it after this test's variables are gone.
  content.SetStopCheck([&] { return ++polls > 100; });  // the quit arrives part way through
  EXPECT_FALSE(content.LoadSceneImmediate("Scenes/Big"));
  // A stopped load leaves no half-built scene behind.
  EXPECT_EQ(world.objectCount(), 0u);
  EXPECT_LT(polls, 200);  // it stopped soon after the request instead of reading on
  // The check has to go before the second try: `polls` is already past 100, so it would stop that
  // load at its first poll.
  content.SetStopCheck(nullptr);
  EXPECT_TRUE(content.LoadSceneImmediate("Scenes/Big"));  // a stopped load is not remembered as broken
  EXPECT_EQ(world.objectCount(), 3000u);
}

TEST_F(AppTest, HeadlessRunSaysWhatItDidAndWhereThingsWent) {
  std::filesystem::path shot = dir / "said.png";
  // 11 s is just long enough for the progress lines at 5 and 10 s. The screenshot time is left at
  // its default of 1 s.
  RunResult r = RunGame("--fast --max-seconds 11 --width 64 --height 128 --debug-log --screenshot '" + shot.string() +
                        "' --data-dir '" + dir.string() + "'");
  ASSERT_EQ(r.status, 0) << r.output;
  for (const std::string& line : {std::string("saves in ") + dir.string(), std::string("Varnhold: 5.0 s"),
                                  std::string("Varnhold: 10.0 s"), std::string("lap 1"),
                                  std::string("written to ") + shot.string(), std::string("loaded Scenes/Demo"),
                                  std::string("average work")})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << " missing from\n" << r.output;
}

TEST_F(AppTest, ARunWithoutASeedTakesOneFromTheClockAndSaysWhichForAReplay) {
  // Runs the game briefly and returns the seed it printed, or -1 when there was none. It uses
  // EXPECT because an ASSERT needs a function returning void. The result is a long long, as
  // 4294967295 does not fit a signed 32-bit integer.
  auto seedOf = [this](const std::string& args) -> long long {
    RunResult r = RunGame("--fast --max-seconds 0.1 --data-dir '" + dir.string() + "' " + args);
    std::size_t at = r.output.find(", seed ");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(at, std::string::npos) << r.output;
    // ", seed " is 7 characters long. The test for npos comes first, since slicing the text from
    // there would not give a number.
    return at == std::string::npos ? -1 : std::stoll(r.output.substr(at + 7));
  };
  long long first = seedOf(""), second = seedOf("");
  EXPECT_NE(first, second) << "two runs without --seed drew the same numbers";
  EXPECT_EQ(seedOf("--seed 4294967295"), 4294967295LL);
}

TEST_F(AppTest, BadOptionsAndMissingContentFailWithAMessage) {
  RunResult bad = RunGame("--no-such-option");
  // Different faults have different statuses: 2 for bad options, 3 for content that can't be
  // loaded. Both must come with text that helps the user on.
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.output.find("--help"), std::string::npos) << bad.output;
  RunResult missing = RunGame("--fast --max-seconds 1 --scene Scenes/Missing");
  EXPECT_EQ(missing.status, 3);
  EXPECT_NE(missing.output.find("Scenes/Missing"), std::string::npos) << missing.output;
}

// Replaces the first `from` in the file with `to`; false when the file has no `from`.
bool Edit(const std::filesystem::path& file, const std::string& from, const std::string& to) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t at = text.find(from);
  // Leaves before the file is opened for writing, so a failed edit does not change it. Callers
  // assert the result: a case whose text is no longer in the content must fail loudly and not run
  // on unchanged files.
  if (at == std::string::npos) return false;
  text.replace(at, from.size(), to);
  std::ofstream(file, std::ios::trunc) << text;
  return true;
}

// The boot scene's level list as the file spells it, from its key to its closing bracket.
std::string ShippedLevelList(const std::filesystem::path& boot) {
  std::ifstream in(boot);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Depends on the exact spelling, spaces included, and on level names holding no ']' because the
  // list ends at the first one.
  std::size_t from = text.find(R"("_levelList": [)");
  std::size_t to = from == std::string::npos ? std::string::npos : text.find(']', from);
  // The substitute text does not occur in the scene, so Edit returns false and the caller's ASSERT
  // reports the problem.
  return to == std::string::npos ? std::string("no level list") : text.substr(from, to + 1 - from);
}

TEST_F(AppTest, BadSettingsAndContentEndTheRunWithTheirExitStatusAndSayWhere) {
  // Each case runs the game on its own copy of the content; the level list holds only the first
  // level unless the case changes it. `timeout` turns a run that would never end into 124, and a
  // crash shows as -1 (killed by a signal) or 134 (an uncaught exception).
  const std::string oneLevel = R"("_levelList": [ "1" ])";
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // One change to the content or the config, with the status and message parts it must lead to.
  // For "config" cases `from` is unused and `to` is the whole file, or "fifo" for a named pipe.
  struct Case {
    const char* what;
    std::string file;  // under the content copy, or "config" for a --config file of its own
    std::string from, to;
    int status;
    std::vector<std::string> says;
  };
  // The positions in the messages are exact. In {"width": 1e999} the brace is column 1, the quoted
  // key takes columns 2 to 8, then come the colon and a space, so the number starts at column 11.
  // Faults in the config file give status 2 and faults in the content give 3.
  const std::vector<Case> cases = {
      {"a number beyond any double in --config", "config", "", R"({"width": 1e999})", 2,
       {"config.json'", "setting \"width\": number 1e999 is out of range at line 1, column 11"}},
      {"a FIFO as --config", "config", "", "fifo", 2, {"config.json'", "is not a regular file"}},
      {"a number beyond any double in the boot scene", "Scenes/Boot.json", R"("_levelList": [)",
       R"("_bad": 1e999, "_levelList": [)", 3, {"Scenes/Boot.json: number 1e999 is out of range at line"}},
      {"a number beyond any double in the only level", "Levels/Level_1.json", R"("_activeVehicleIndex": 0)",
       R"("_activeVehicleIndex": 1e999)", 3,
       {"Levels/Level_1.json: number 1e999 is out of range at line 14",
        "in \"components[0].fields._activeVehicleIndex\"", "no level of the level list"}},
      {"100,000 nested arrays in the only level", "Levels/Level_1.json", R"("_skybox": "Materials/Sky_Day")",
       R"("_skybox": )" + deep, 3, {"Levels/Level_1.json: arrays and objects are nested more than 1000 deep"}},
      {"a car count out of range", "Levels/Level_1.json", R"("template": "Crossings/Crossing",)",
       R"("template": "Crossings/Crossing", "overrides": {"Traffic": {"CarSpawnBehaviour": {"_carCount": 101}}},)", 3,
       {"Levels/Level_1.json: object 'Level_1/Crossing/Traffic', component 'CarSpawnBehaviour', field '_carCount': "
        "value 101 is out of range; expected 0 to 100"}},
      {"every level missing", "Scenes/Boot.json", oneLevel, R"("_levelList": [ "Missing", "Gone" ])", 3,
       {"Levels/Level_Gone.json: missing file", "no level of the level list of Scenes/Boot can be played"}},
      {"an empty level list", "Scenes/Boot.json", oneLevel, R"("_levelList": [])", 3,
       {"the level list is empty", "no level of the level list"}},
      {"a missing prop template", "Levels/Level_1.json", R"("template": "Props/SlowSign")",
       R"("template": "Props/NoSuchSign")", 3,
       {"template 'Props/NoSuchSign'", "missing file", "no level of the level list"}},
      {"a vehicle index out of range", "Levels/Level_1.json", R"("_activeVehicleIndex": 0)",
       R"("_activeVehicleIndex": 3)", 3,
       {"_activeVehicleIndex 3 is outside its 1 vehicle pairs", "no level of the level list"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path content = dir / "content";
    // Starts from a fresh copy, so the damage of one case can't reach the next.
    std::filesystem::remove_all(content);
    std::filesystem::copy(std::filesystem::path(VARNHOLD_SOURCE_DIR) / "content", content,
                          std::filesystem::copy_options::recursive);
    // Must come before the case's own edit, as some cases search for the shortened list.
    ASSERT_TRUE(Edit(content / "Scenes" / "Boot.json", ShippedLevelList(content / "Scenes" / "Boot.json"), oneLevel));
    std::string config;
    if (c.file == "config") {
      std::filesystem::path file = dir / "config.json";
      // The config left by the case before would make mkfifo fail, since it refuses a path that
      // exists.
      std::filesystem::remove(file);
      if (c.to == "fifo") {
        // Nobody writes to this pipe, so a game that simply opened it for reading would wait until
        // `timeout` ends it.
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
      } else {
        std::ofstream(file) << c.to;
      }
      config = " --config '" + file.string() + "'";
    } else {
      ASSERT_TRUE(Edit(content / c.file, c.from, c.to)) << c.file << " has no " << c.from;
    }
    // The scene is named outright, which keeps GameCommand from adding the Demo scene: the level
    // list belongs to the boot scene.
    RunResult r = RunShell("timeout 60 " + GameCommand("--headless --fast --levels 1 --scene Scenes/Boot --content-root '" +
                                                       content.string() + "' --data-dir '" + (dir / "data").string() +
                                                       "'" + config));
    // A case may involve 200,000 brackets, so the printed output is cut to keep a failure
    // readable.
    EXPECT_EQ(r.status, c.status) << r.output.substr(0, 4000);
    for (const std::string& part : c.says) EXPECT_NE(r.output.find(part), std::string::npos) << part << "\n" << r.output.substr(0, 4000);
  }
}

TEST_F(AppTest, ScreenshotIsAPngOfTheWindowSizeWithAPicture) {
  std::filesystem::path shot = dir / "shot.png";
  RunResult r = RunGame("--fast --screenshot '" + shot.string() + "' --screenshot-at 2");
  ASSERT_EQ(r.status, 0) << r.output;
  engine::PixelImage image;
  std::string error;
  ASSERT_TRUE(engine::LoadPicture(shot, image, &error)) << error;
  // No size was asked for, so the picture has the default window size.
  EXPECT_EQ(image.width, 540);
  EXPECT_EQ(image.height, 1170);
  std::set<std::uint32_t> colours;
  // Looks at one pixel in 97, four bytes each: about 6,500 of the 631,800 pixels. 97 does not
  // divide the width of 540, so the samples shift sideways from row to row and do not keep to a
  // few columns. It stops at 50 colours, more than the check needs.
  for (std::size_t i = 0; i + 3 < image.rgba.size() && colours.size() < 50; i += 4 * 97) {
    // Packs red, green and blue into one number and leaves alpha out, so differences in
    // transparency alone do not count as colours.
    colours.insert(image.rgba[i] << 16 | image.rgba[i + 1] << 8 | image.rgba[i + 2]);
  }
  EXPECT_GE(colours.size(), 10u) << "the frame looks like a single colour";
}

}  // namespace
}  // namespace varnhold

#include "app/varnhold/demo.h"
#include "app/varnhold/game_components.h"
#include "engine/content/content_service.h"
#include "engine/storage/database.h"
#include "engine/storage/default_stores.h"
#include "engine/storage/test_temp_dir.h"
#include "engine/ui/event_system.h"
#include "sdk/support/analytics/vendor_sdks.h"

namespace varnhold {
namespace {

// Loads the shipped demo scene into a world inside the test process, where time moves only when
// the test runs frames. Members are destroyed in reverse order, so the world goes before the
// folder that holds its store.
class DemoSceneTest : public ::testing::Test {
 protected:
  DemoSceneTest() {
    // The scene's backend client writes its keys: into a store of the test's own, never the user's.
    engine::storage::DefaultStores::Use(engine::storage::Database::OpenInDirectory(storeDir.path()));
    // The order matters: the components must be registered before the scene is loaded, because an
    // unknown component type is a load error.
    auto& content = world.GetService<engine::ContentService>();
    content.Configure({std::filesystem::path(VARNHOLD_SOURCE_DIR) / "content"});
    RegisterGameComponents(content.registry());
    // The result is kept for the test to assert, since a fatal assertion can't be used in a
    // constructor.
    loaded = content.LoadSceneImmediate("Scenes/Demo");
    driver = world.FindObjectOfType<DemoDriver>();
  }
  // The body runs before the members are destroyed, so the default store is let go while its
  // folder still exists.
  ~DemoSceneTest() override { engine::storage::DefaultStores::Use(nullptr); }
  engine::storage::testing::TempDir storeDir;
  engine::World world;
  bool loaded = false;
  // Borrowed from the world, and null when the scene has no such object, so tests check it before
  // use.
  DemoDriver* driver = nullptr;
};

TEST_F(DemoSceneTest, HoldingThePointerBrakesAndRestartGoesBackToTheTop) {
  ASSERT_TRUE(loaded);
  ASSERT_NE(driver, nullptr);
  engine::SplineFollower* truck = driver->_follower.get();
  ASSERT_NE(truck, nullptr);
  // 3 s in steps of 1/60 s is 180 frames, enough for the truck to reach its cruising speed.
  world.RunFor(3.0, 1.0 / 60);
  EXPECT_NEAR(truck->speed(), 14.0f, 0.01f);  // cruising
  // Shows that the truck has really left the start; otherwise the check after the restart would
  // prove nothing.
  float before = truck->relativePosition();
  EXPECT_GT(before, 0.05f);

  auto& events = world.GetService<engine::EventSystem>();
  events.PointerDown(0, {270, 500});  // on the open road, away from the button
  world.RunFor(1.5, 1.0 / 60);
  EXPECT_TRUE(driver->braking());
  // While the pointer is held the speed falls from 14 to a slow 4 and stays there, not at a
  // standstill.
  EXPECT_NEAR(truck->speed(), 4.0f, 0.01f);
  EXPECT_NE(driver->_speedText->text.find("BRAKE"), std::string::npos);
  events.PointerUp(0, {270, 500});
  world.RunFor(0.5, 1.0 / 60);
  EXPECT_FALSE(driver->braking());
  // Half a second after the release the truck need only be gaining speed again, not yet cruising.
  EXPECT_GT(truck->speed(), 4.5f);

  // The restart button sits 120 units above the bottom edge, centred.
  events.PointerDown(0, {270, 120});
  // No frame is run between the release and the check below, so the restart has to happen while
  // the event itself is handled.
  events.PointerUp(0, {270, 120});
  EXPECT_LT(truck->relativePosition(), 0.01f);
}

// The executable, its tests and the benchmarks register components through one function: every
// scene and level the game plays must build with it (a missing registration is a load error).
TEST(GameComponentsTest, TheBootSceneAndEveryLevelLoadWithTheGameComponents) {
  engine::storage::testing::TempDir storeDir;
  engine::storage::DefaultStores::Use(engine::storage::Database::OpenInDirectory(storeDir.path()));
  // The vendor call log gets the temporary folder too and, like the store, is reset at the end,
  // because both settings reach beyond this test.
  KelvoAnalytics::Vendors::VendorCallLog::SetDirectory(storeDir.path());
  {
    // The inner block ends the world before the store and the log are reset and the folder is
    // removed.
    engine::World world;
    auto& content = world.GetService<engine::ContentService>();
    const std::filesystem::path root = std::filesystem::path(VARNHOLD_SOURCE_DIR) / "content";
    content.Configure({root});
    RegisterGameComponents(content.registry());
    int levels = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root / "Levels")) {
      if (entry.path().extension() != ".json") continue;
      ++levels;
      // Content paths have no extension: Level_1.json is loaded as "Levels/Level_1".
      std::string path = "Levels/" + entry.path().stem().string();
      engine::ContentResult<bool> loaded = content.Preload(path);
      // EXPECT lets the loop go on, so one run names all the levels that fail.
      EXPECT_TRUE(loaded) << path << ": " << loaded.ErrorText();
    }
    // Without this an empty folder would let the test pass with nothing checked.
    EXPECT_GE(levels, 1);
    for (const char* scene : {"Scenes/Boot", "Scenes/Demo"}) EXPECT_TRUE(content.LoadSceneImmediate(scene)) << scene;
  }
  KelvoAnalytics::Vendors::VendorCallLog::SetDirectory({});
  engine::storage::DefaultStores::Use(nullptr);
}

// A count in content sizes a pool, a loop or a list of objects: each has a range, checked when the
// file is read, so that 2147483647 cars are refused by name instead of taking the machine's memory.
TEST(GameComponentsTest, EveryCountFieldRefusesValuesBeyondItsRange) {
  engine::storage::testing::TempDir dir;
  engine::World world;
  auto& content = world.GetService<engine::ContentService>();
  // The root is an empty temporary folder, so the cases load only what is written below.
  content.Configure({dir.path()});
  RegisterGameComponents(content.registry());
  struct Count {
    std::string type;    // component type
    std::string fields;  // its "fields", with the count in them
    std::string field;   // the field named in the error
    std::string range;
  };
  // Some values are huge and others sit just outside the range: 101 for 0 to 100, 0 for 1 to 20,
  // -1 for 0 to 200. In the _multiplierFields case the first entry is valid, so the error must
  // give index 1 and not simply the first one.
  const std::vector<Count> counts = {
      {"CarSpawnBehaviour", R"({"_carCount": 2147483647})", "_carCount", "0 to 100"},
      {"ObstacleCarsController", R"({"_carCounts": 10000000})", "_carCounts", "0 to 100"},
      {"TrafficLightController", R"({"_blinkCount": 2147483647})", "_blinkCount", "0 to 100"},
      {"StackController", R"({"_rowCount": 2147483647})", "_rowCount", "1 to 20"},
      {"StackController", R"({"_columnCount": 0})", "_columnCount", "1 to 20"},
      {"StackController", R"({"_floorCount": 101})", "_floorCount", "0 to 100"},
      {"StackObjectPool", R"({"_stackObjectPoolData": [{"StartSpawnAmount": 10000000}]})",
       "_stackObjectPoolData[0].StartSpawnAmount", "0 to 1000"},
      {"BrickSpawnerHelper", R"({"_xCount": 2147483647})", "_xCount", "0 to 50"},
      {"BrickSpawnerHelper", R"({"_yCount": -1})", "_yCount", "0 to 200"},
      {"BrickSpawnerHelper", R"({"_zCount": 51})", "_zCount", "0 to 50"},
      {"Road", R"({"boxCount": 2147483647})", "boxCount", "0 to 10000"},
      {"ParticleSystem", R"({"burstCount": 2147483647})", "burstCount", "0 to 10000"},
      {"ParticleSystem", R"({"maxParticles": 10000000})", "maxParticles", "0 to 10000"},
      {"GameOverPanel", R"({"_multiplierFields": [{"MultiplierValue": 2}, {"MultiplierValue": 2147483647}]})",
       "_multiplierFields[1].MultiplierValue", "1 to 1000"},
      {"LeaderboardTableElement", R"({"_leagueData": [{"PlayerCount": 2147483647}]})", "_leagueData[0].PlayerCount",
       "1 to 1000000"},
      {"LeaderboardTableElement", R"({"_leagueData": [{"MINProgressAmount": -5}]})", "_leagueData[0].MINProgressAmount",
       "0 to 100000"},
      {"LeaderboardTableElement", R"({"_leagueData": [{"MAXProgressAmount": 2147483647}]})",
       "_leagueData[0].MAXProgressAmount", "0 to 100000"},
  };
  int n = 0;
  for (const Count& c : counts) {
    SCOPED_TRACE(c.type + " " + c.fields);
    // A new name for each case, Count1, Count2 and so on, so that no result can come from a file
    // loaded earlier.
    const std::string name = "Count" + std::to_string(++n);
    // Writes the smallest content that can hold the field: one object named Holder with a single
    // component. The temporary stream closes at the end of the statement, before the file is
    // loaded.
    std::ofstream(dir.path() / (name + ".json"))
        << R"({"name": "Holder", "components": [{"type": ")" << c.type << R"(", "fields": )" << c.fields << "}]}";
    engine::ContentResult<bool> loaded = content.Preload(name);
    EXPECT_FALSE(loaded.ok());
    // The message must lead from the file to the object, the component and the field, with list
    // indexes in the path, so that a designer can find the value without searching.
    EXPECT_NE(loaded.ErrorText().find(name + ".json: object 'Holder', component '" + c.type + "', field '" + c.field +
                                      "': value "),
              std::string::npos)
        << loaded.ErrorText();
    EXPECT_NE(loaded.ErrorText().find("is out of range; expected " + c.range), std::string::npos) << loaded.ErrorText();
  }
}

}  // namespace
}  // namespace varnhold
