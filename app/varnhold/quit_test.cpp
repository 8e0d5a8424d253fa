// The executable's normal ways out (a --levels limit, SIGTERM, the window closed) all end with the
// application-quit callbacks, so what changed since the last periodic save of the stats is on disk
// afterwards. Each run changes a stat shortly before it ends, well inside the 15 s between saves.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/varnhold/autoplay_test_support.h"
#include "engine/storage/database.h"
#include "engine/storage/obscured_store.h"
#include "engine/storage/test_temp_dir.h"

namespace varnhold {
namespace {

// More bricks than the first level's building has slots: the building's start clears the count
// to 0, a change that waits for the next save.
constexpr int kOverfullBuilding = 1000000;

struct ScriptRun {
  int status = -1;
  std::string output;
};

class QuitTest : public ::testing::Test {
 protected:
  QuitTest() {
    auto db = engine::storage::Database::OpenInDirectory(dir_.path());
    engine::storage::ObscuredStore(db).SetInt("PlacedBrickCount", kOverfullBuilding);
  }
  static std::string Quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }
  // The game with the test's data folder, no backend and no display from outside.
  std::string Game(const std::string& args) const {
    return "env -u DISPLAY -u WAYLAND_DISPLAY -u VARNHOLD_GM_URL " + Quoted(VARNHOLD_EXECUTABLE) +
           " --seed 5 --data-dir " + Quoted(dir_.path()) + " " + args;
  }
  // Runs a shell script; its output (standard output and error) and exit status.
  ScriptRun Script(const std::string& text) {
    std::filesystem::path file = dir_.path() / "run.sh";
    std::ofstream(file) << text;
    ScriptRun r;
    FILE* p = popen(("sh " + Quoted(file) + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    while (std::fgets(buf.data(), buf.size(), p)) r.output += buf.data();
    int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
  }
  // Starts `game` in the background, waits until its first level is in play, runs `stop`, then
  // waits for the game to end; the script's status is the game's, its output the game's log.
  ScriptRun RunUntilPlayingThen(const std::string& game, const std::string& stop) {
    std::string log = Quoted(dir_.path() / "run.log");
    // Emptied here, not only by the game's redirection: the background job may open it only after
    // the wait below has already read the last run's "End TRANSITION" from it.
    return Script(": > " + log + "\n" + game + " > " + log + " 2>&1 & pid=$!\n" +
                  "for i in $(seq 600); do grep -q 'End TRANSITION' " + log + " && break; sleep 0.05; done\n" +
                  stop + "\nwait $pid; status=$?\ncat " + log + "\nexit $status\n");
  }
  struct Saved {
    int placedBricks;
    bool firstLevelCompleted;
  };
  Saved OnDisk() const {
    auto db = engine::storage::Database::OpenInDirectory(dir_.path());
    engine::storage::ObscuredStore store(db);
    return {store.GetInt("PlacedBrickCount"), store.GetBool("FirstLevelCompleted")};
  }

  engine::storage::testing::TempDir dir_;
};

TEST_F(QuitTest, TheLevelsLimitWritesTheLastLevelsChanges) {
  // The first game end sets the first-level flag a frame before the limit quits. A won level's
  // level-up would save it at once: this pilot never brakes and loses. Level 7's template ends
  // about 11 s into the run, far from both periodic saves (at the start and at 15 s).
  {
    auto db = engine::storage::Database::OpenInDirectory(dir_.path());
    engine::storage::ObscuredStore(db).SetInt("PlayerLevel", 7);
  }
  testing::GameRun run = testing::PlayGame("--seed 5 --levels 1 --max-seconds 200 --data-dir " + Quoted(dir_.path()),
                                           "VARNHOLD_PILOT=reckless");
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.levels.size(), 1u) << run.output;
  ASSERT_FALSE(run.levels[0].success) << run.output;
  EXPECT_TRUE(OnDisk().firstLevelCompleted) << run.output;
}

TEST_F(QuitTest, SigtermWritesWhatChangedSinceTheLastSave) {
  // A moment of play first, as below: the building clears its count in its first frames.
  ScriptRun run = RunUntilPlayingThen(Game("--headless --fast --max-seconds 600"), "sleep 0.5; kill -TERM $pid");
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_NE(run.output.find("quit after"), std::string::npos) << run.output;
  EXPECT_EQ(OnDisk().placedBricks, 0) << run.output;
}

// Every way another X client can close the window: a window manager's close request, the window
// destroyed under the game, the game's connection killed (xkill). Each ends the run with status 0
// after the quit's save; Xlib's own handlers used to exit with 1 on the last two.
TEST_F(QuitTest, ClosingTheWindowWritesWhatChangedSinceTheLastSave) {
  if (Script("command -v Xvfb").status != 0) GTEST_SKIP() << "Xvfb is not installed";
  for (const char* how : {"delete", "destroy", "kill"}) {
    {
      auto db = engine::storage::Database::OpenInDirectory(dir_.path());
      engine::storage::ObscuredStore(db).SetInt("PlacedBrickCount", kOverfullBuilding);
    }
    // Xvfb picks a free display itself and names it once it takes clients.
    std::string display = Quoted(dir_.path() / "display");
    ScriptRun run = RunUntilPlayingThen(
        "rm -f " + display + "\n" +
            "Xvfb -displayfd 3 -screen 0 800x1400x24 -nolisten tcp 3> " + display + " > /dev/null 2>&1 & xvfb=$!\n" +
            "trap 'kill $xvfb' EXIT\n" +
            "for i in $(seq 200); do [ -s " + display + " ] && break; sleep 0.05; done\n" +
            // The GL driver leaks at exit: leak checks are off for it, as for every test that draws.
            "export DISPLAY=:$(cat " + display + ")\n" + "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 " +
            Quoted(VARNHOLD_EXECUTABLE) + " --seed 5 --mute --data-dir " + Quoted(dir_.path()) +
            " --max-seconds 120 --width 120 --height 260",
        // A moment of play first: the building clears its count in its first frames.
        "sleep 0.5; " + Quoted(VARNHOLD_WINDOW_CLOSER) + " \"$DISPLAY\" Varnhold 30 " + how + " || kill -TERM $pid");
    ASSERT_EQ(run.status, 0) << how << "\n" << run.output;
    if (run.output.find("window open") == std::string::npos) GTEST_SKIP() << "no window could open:\n" << run.output;
    ASSERT_EQ(run.output.find("no window 'Varnhold'"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("quit after"), std::string::npos) << how << "\n" << run.output;
    EXPECT_EQ(OnDisk().placedBricks, 0) << how << "\n" << run.output;
  }
}

}  // namespace
}  // namespace varnhold
