#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "app/varnhold/options.h"
#include "engine/render/image_codec.h"

namespace varnhold {
namespace {

struct RunResult {
  int status = -1;
  std::string output;
};

// The game executable with DISPLAY cleared, so the run is headless whatever machine runs the tests.
std::string GameCommand(const std::string& args) {
  return std::string("env -u DISPLAY -u WAYLAND_DISPLAY '") + VARNHOLD_EXECUTABLE + "' " + args + " 2>&1";
}

// Runs a shell command, capturing what it prints and its exit status.
RunResult RunShell(const std::string& cmd) {
  RunResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 512> buf;
  while (std::fgets(buf.data(), buf.size(), p)) r.output += buf.data();
  int raw = pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

RunResult RunGame(const std::string& args) { return RunShell(GameCommand(args)); }

class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    dir = std::filesystem::temp_directory_path() /
          ("varnhold-app-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  ~AppTest() override { std::filesystem::remove_all(dir); }
  ParseResult Parse(std::vector<const char*> args, AppOptions& o, std::string& msg) {
    args.insert(args.begin(), "varnhold");
    return ParseOptions(static_cast<int>(args.size()), args.data(), o, msg);
  }
  std::filesystem::path dir;
};

TEST_F(AppTest, OptionsParseAndRejectBadInput) {
  AppOptions o;
  std::string msg;
  ASSERT_EQ(Parse({"--headless", "--seed", "7", "--max-seconds", "2.5", "--data-dir", "/tmp/x", "--debug-log",
                   "--screenshot", "a.png", "--screenshot-at", "0.5", "--fast"},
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

  struct Bad {
    std::vector<const char*> args;
  };
  for (const Bad& b : {Bad{{"--bogus"}}, Bad{{"--seed", "x"}}, Bad{{"--max-seconds", "-1"}},
                       Bad{{"--config", "/nonexistent/file.json"}}, Bad{{"--seed"}}}) {
    EXPECT_EQ(Parse(b.args, o, msg), ParseResult::ExitError) << b.args[0];
    EXPECT_FALSE(msg.empty());
  }
  EXPECT_EQ(Parse({"--help"}, o, msg), ParseResult::ExitOk);
  EXPECT_NE(msg.find("--screenshot-at"), std::string::npos);
}

TEST_F(AppTest, ConfigFileIsAppliedAndTheCommandLineWins) {
  std::ofstream(dir / "ok.json") << R"({"seed": 3, "width": 400, "height": 800, "dataDir": "/from/config"})";
  std::ofstream(dir / "typo.json") << R"({"widht": 400})";
  std::ofstream(dir / "broken.json") << R"({"seed": )";
  std::ofstream(dir / "wrongtype.json") << R"({"seed": "three"})";
  AppOptions o;
  std::string msg;
  std::string ok = (dir / "ok.json").string();
  ASSERT_EQ(Parse({"--config", ok.c_str(), "--data-dir", "/from/cli"}, o, msg), ParseResult::Run) << msg;
  EXPECT_EQ(o.seed, 3u);
  EXPECT_EQ(o.width, 400);
  EXPECT_EQ(o.dataDir, "/from/cli");
  for (const char* name : {"typo.json", "broken.json", "wrongtype.json"}) {
    std::string path = (dir / name).string();
    EXPECT_EQ(Parse({"--config", path.c_str()}, o, msg), ParseResult::ExitError) << name;
    EXPECT_NE(msg.find(name), std::string::npos) << msg;
  }
}

TEST_F(AppTest, HeadlessRunQuitsCleanly) {
  RunResult r = RunGame("--fast --max-seconds 3 --data-dir '" + dir.string() + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("no display found, running headless"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("quit after 18"), std::string::npos) << r.output;  // 3 s at 60 frames a second
}

TEST_F(AppTest, SigtermQuitsCleanlyAndRunsQuitHandlers) {
  // The game runs in real time here; the signal ends it long before its time limit.
  RunResult r = RunShell(GameCommand("--max-seconds 60 --data-dir '" + dir.string() + "'") +
                         " & pid=$!; sleep 1; kill -TERM $pid; wait $pid");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("quit after"), std::string::npos) << r.output;
}

TEST_F(AppTest, BadOptionsAndMissingContentFailWithAMessage) {
  RunResult bad = RunGame("--no-such-option");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.output.find("--help"), std::string::npos) << bad.output;
  RunResult missing = RunGame("--fast --max-seconds 1 --scene Scenes/Missing");
  EXPECT_EQ(missing.status, 3);
  EXPECT_NE(missing.output.find("Scenes/Missing"), std::string::npos) << missing.output;
}

TEST_F(AppTest, ScreenshotIsAPngOfTheWindowSizeWithAPicture) {
  std::filesystem::path shot = dir / "shot.png";
  RunResult r = RunGame("--fast --screenshot '" + shot.string() + "' --screenshot-at 2");
  ASSERT_EQ(r.status, 0) << r.output;
  engine::PixelImage image;
  std::string error;
  ASSERT_TRUE(engine::LoadPicture(shot, image, &error)) << error;
  EXPECT_EQ(image.width, 540);
  EXPECT_EQ(image.height, 1170);
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i + 3 < image.rgba.size() && colours.size() < 50; i += 4 * 97) {
    colours.insert(image.rgba[i] << 16 | image.rgba[i + 1] << 8 | image.rgba[i + 2]);
  }
  EXPECT_GE(colours.size(), 10u) << "the frame looks like a single colour";
}

}  // namespace
}  // namespace varnhold

#include "app/varnhold/demo.h"
#include "engine/builtin/engine_components.h"
#include "engine/content/content_service.h"
#include "engine/ui/event_system.h"

namespace varnhold {
namespace {

class DemoSceneTest : public ::testing::Test {
 protected:
  DemoSceneTest() {
    auto& content = world.GetService<engine::ContentService>();
    content.Configure({std::filesystem::path(VARNHOLD_SOURCE_DIR) / "content"});
    engine::RegisterEngineComponents(content.registry());
    RegisterDemoComponents(content.registry());
    loaded = content.LoadSceneImmediate("Scenes/Demo");
    driver = world.FindObjectOfType<DemoDriver>();
  }
  engine::World world;
  bool loaded = false;
  DemoDriver* driver = nullptr;
};

TEST_F(DemoSceneTest, HoldingThePointerBrakesAndRestartGoesBackToTheTop) {
  ASSERT_TRUE(loaded);
  ASSERT_NE(driver, nullptr);
  engine::SplineFollower* truck = driver->_follower.get();
  ASSERT_NE(truck, nullptr);
  world.RunFor(3.0, 1.0 / 60);
  EXPECT_NEAR(truck->speed(), 14.0f, 0.01f);  // cruising
  float before = truck->relativePosition();
  EXPECT_GT(before, 0.05f);

  auto& events = world.GetService<engine::EventSystem>();
  events.PointerDown(0, {270, 500});  // on the open road, away from the button
  world.RunFor(1.5, 1.0 / 60);
  EXPECT_TRUE(driver->braking());
  EXPECT_NEAR(truck->speed(), 4.0f, 0.01f);
  EXPECT_NE(driver->_speedText->text.find("BRAKE"), std::string::npos);
  events.PointerUp(0, {270, 500});
  world.RunFor(0.5, 1.0 / 60);
  EXPECT_FALSE(driver->braking());
  EXPECT_GT(truck->speed(), 4.5f);

  // The restart button sits 120 units above the bottom edge, centred.
  events.PointerDown(0, {270, 120});
  events.PointerUp(0, {270, 120});
  EXPECT_LT(truck->relativePosition(), 0.01f);
}

}  // namespace
}  // namespace varnhold
