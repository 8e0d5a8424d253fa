// Recordings and replays: the line format read back, and whole runs of the game executable
// recorded and replayed on the simulated clock (--fast), so nothing depends on the machine's speed.

#include "app/varnhold/recording.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/varnhold/autoplay_test_support.h"
#include "app/varnhold/options.h"
#include "engine/storage/test_temp_dir.h"

namespace varnhold {
namespace {

namespace fs = std::filesystem;
using engine::InputEvent;
using Kind = InputEvent::Kind;
using testing::GameRun;
using testing::PlayGame;

// Fields a pointer event does not use (key, on, width, height) keep their defaults. The parser
// must leave them at the same defaults, or the frame comparison in the round-trip test fails.
InputEvent Pointer(Kind kind, int id, float x, float y, bool touch) {
  InputEvent e;
  e.kind = kind;
  e.pointer = id;
  e.position = {x, y};
  e.touch = touch;
  return e;
}

// Formats a header and frames, parses the text and compares whole structs. RecordingHeader's
// operator== is defaulted, so a new field is compared at once, but a line format that drops it is
// noticed only if the field gets a non-default value here.
TEST(RecordingFormatTest, EveryLineReadsBackAsWritten) {
  RecordingHeader h;
  h.build = "abc123";
  h.content = "0f0f";
  // The largest 32-bit unsigned value: a reader that goes through a signed int would lose it.
  h.seed = 4294967295u;
  h.autoplay = true;
  h.levels = 3;
  h.reckless = true;
  h.scene = "Scenes/My Boot=1%";  // spaces, '=' and '%' must survive the one-word form
  h.width = 540;
  h.height = 1170;
  h.dpi = 141.5f;
  h.multiTouch = false;
  h.digests = true;
  h.ads = true;
  // The space in "s:two words" must not split the value into two header words. The order of the
  // pairs counts too, as vectors compare element by element.
  h.saves = {{"PlayerLevel", "i:4"}, {"Name", "s:two words"}, {"Ratio", "f:0.1"}};
  InputEvent key;
  key.kind = Kind::KeyDown;
  key.key = engine::KeyCode::Space;
  InputEvent keyUp = key;
  keyUp.kind = Kind::KeyUp;
  InputEvent focus, pause, resize, quit;
  focus.kind = Kind::Focus;
  pause.kind = Kind::Pause;
  pause.on = true;
  resize.kind = Kind::Resize;
  resize.width = 800;
  resize.height = 600;
  quit.kind = Kind::Quit;
  // Covers each shape of a frame line: a step without events, both together, and events without a
  // step. 1.0 / 60.0 has no exact short decimal, so it must be written with enough digits to read
  // back as the same double. The jump from frame 2 to 7 stands for frames in which nothing changed
  // and which have no line.
  std::vector<RecordedFrame> frames = {
      {1, 1.0 / 60.0, {}},
      {2, 0.016712, {Pointer(Kind::PointerDown, 0, 270.125f, 585.3f, false), key}},
      {7, std::nullopt, {Pointer(Kind::PointerMove, 3, 0.1f, 1169.99f, true), Pointer(Kind::MouseAt, 0, 1e-7f, 2, false)}},
      {9, std::nullopt, {Pointer(Kind::PointerUp, 3, 5, 6, true), keyUp, focus, pause, resize, quit}},
  };
  std::string text = FormatHeader(h);
  // The start line follows the line of the frame it names, as in a recorder's file, where pending
  // lines belong to the current frame.
  for (const RecordedFrame& f : frames) text += FormatFrame(f) + (f.frame == 2 ? FormatStart(2) : "");
  // The end line must come last, since the parser refuses a line after it.
  text += FormatDigest({9, "level=2 coins=10 truck=none"}) + FormatEnd(9);

  Recording r;
  std::string error;
  ASSERT_TRUE(ParseRecording(text, r, error)) << error << "\n" << text;
  EXPECT_EQ(r.header, h);
  EXPECT_EQ(r.frames, frames);
  ASSERT_EQ(r.digests.size(), 1u);
  EXPECT_EQ(r.digests[0].frame, 9u);
  EXPECT_EQ(r.digests[0].state, "level=2 coins=10 truck=none");
  EXPECT_EQ(r.startFrame, 2u);
  EXPECT_EQ(r.endFrame, 9u);
  EXPECT_EQ(r.lastFrame, 9u);
  // The header is one line: a recording cut anywhere after it still says what made it.
  EXPECT_EQ(std::count(text.begin(), text.begin() + static_cast<long>(FormatHeader(h).size()), '\n'), 1);
}

// Each text is wrong in one place, and only a part of the message is compared, so the rest of the
// wording can change freely.
TEST(RecordingFormatTest, FaultyFilesAreRefusedWithTheLineThatIsWrong) {
  const std::string header = "varnhold-recording 1 build=b content=c seed=1\n";
  struct Case {
    std::string text;
    const char* error;  // part of the message
  };
  // The empty text and the header without a line end give the same message, because an unfinished
  // last line is dropped and then nothing is left. Numbers get checked as well as syntax: a
  // negative step, a NaN coordinate and key 0 are refused. Frame numbers may not go back, neither
  // in frame lines (3, then 2) nor in a digest line (2 after frame 3).
  for (const Case& c : {Case{"", "no complete line"},
                        Case{"varnhold-recording 1 build=b", "no complete line"},  // the header was being written
                        Case{"some other file\n", "line 1: it is not a Varnhold recording"},
                        Case{"varnhold-recording 2 build=b content=c seed=1\n", "format 2"},
                        Case{"varnhold-recording 1 build=b seed=1\n", "lacks the build, the content hash or the seed"},
                        Case{"varnhold-recording 1 build=b content=c seed=x\n", "'seed=x' is not valid"},
                        Case{header + "3\n", "line 2: the first frame line has no step length"},
                        Case{header + "3 t0.02\n2 d0,1,2\n", "line 3: frame 2 comes after frame 3"},
                        Case{header + "3 t0.02 x9\n", "'x9' is not an input event"},
                        Case{header + "3 t-1\n", "'t-1' is not a step length"},
                        Case{header + "3 t0.02 d0,nan,2\n", "'d0,nan,2' is not an input event"},
                        Case{header + "3 t0.02 k0\n", "'k0' is not an input event"},
                        Case{header + "3 t0.02\nend 3\n4\n", "line 4: a line after the run's end"},
                        Case{header + "3 t0.02\ndigest 2 level=1\n", "line 3: 'digest' needs a frame number"},
                        Case{header + "3 t0.02\nstart 3\nstart 3\n", "line 4: one 'start' line"}}) {
    Recording r;
    std::string error;
    EXPECT_FALSE(ParseRecording(c.text, r, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error << "\nfor: " << c.text;
  }
  // A last line without its line end was cut short by a crash: the lines before it count.
  Recording r;
  std::string error;
  // "60" alone is a valid line: the step of 0.02 from frame 1 still holds. "61 d0,1," has no line
  // end and is dropped, so the last frame is 60 and no end is set.
  ASSERT_TRUE(ParseRecording(header + "1 t0.02\n60\n61 d0,1,", r, error)) << error;
  EXPECT_EQ(r.lastFrame, 60u);
  EXPECT_FALSE(r.endFrame);
}

// Calls ParseOptions directly and creates none of the files named. A recording that cannot be read
// is refused later, by the run itself, with status 2.
TEST(RecordOptionsTest, RecordAndReplayOptionsAreCheckedBeforeAnythingRuns) {
  struct Case {
    std::vector<const char*> args;
    ParseResult result;
    const char* message;  // part of the error
  };
  // The last case names one file in two spellings, so comparing the option texts would not be
  // enough. Opening a recording for writing replaces the file, which would destroy the one to be
  // replayed. Cases that expect Run have an empty message, which find() matches in any text.
  for (const Case& c : {Case{{"--record", "a.vrec"}, ParseResult::Run, ""},
                        Case{{"--replay", "a.vrec", "--replay-anyway"}, ParseResult::Run, ""},
                        Case{{"--replay", "a.vrec", "--record", "b.vrec"}, ParseResult::Run, ""},
                        Case{{"--record", ""}, ParseResult::ExitError, "--record: the file name is empty"},
                        Case{{"--replay", ""}, ParseResult::ExitError, "--replay: the file name is empty"},
                        Case{{"--replay-anyway"}, ParseResult::ExitError, "no --replay recording"},
                        Case{{"--replay", "a.vrec", "--record", "./a.vrec"}, ParseResult::ExitError, "overwrite"}}) {
    // Element 0 is the program's name, as in main's argv; the options start at 1.
    std::vector<const char*> argv = {"varnhold"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    AppOptions o;
    std::string message;
    EXPECT_EQ(ParseOptions(static_cast<int>(argv.size()), argv.data(), o, message), c.result) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
  AppOptions o;
  std::string help;
  const char* argv[] = {"varnhold", "--help"};
  ASSERT_EQ(ParseOptions(2, argv, o, help), ParseResult::ExitOk);
  // The expected text spans a line break of the help, so wrapping that paragraph anew means
  // changing this string too.
  EXPECT_NE(help.find("5 when a replay comes out differently from its recording (the level and\nframe"), std::string::npos) << help;
}

// Gives an empty string when the file cannot be opened, so a recording that was not written shows
// up as missing lines in the caller's checks.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A final line end adds no empty line: "a\nb\n" gives two lines, so the count equals the number of
// lines in the recording.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Keeps the whole line, frame number included, so comparing two lists also checks that the levels
// ended in the same frames.
std::vector<std::string> DigestLines(const fs::path& file) {
  std::vector<std::string> digests;
  for (const std::string& line : Lines(ReadAll(file)))
    if (line.starts_with("digest ")) digests.push_back(line);
  return digests;
}

// Keeps a path with spaces one argument in PlayGame's option string. Nothing is escaped, so the
// path must hold no single quote.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// Recordings made once per test process, when a test first asks for them.
class ReplayTest : public ::testing::Test {
 protected:
  // Either pointer may still be null if no test asked for it, which delete allows. Setting them to
  // null lets the suite run again in the same process (--gtest_repeat) with a new folder and a new
  // recording.
  static void TearDownTestSuite() {
    delete recorded_;
    delete dir_;
    recorded_ = nullptr;
    dir_ = nullptr;
  }
  // All tests of the suite share this folder, so each must pick file names that no other test
  // uses.
  static fs::path Dir() {
    if (!dir_) dir_ = new engine::storage::testing::TempDir();
    return dir_->path();
  }
  // An autoplay run of two levels.
  static fs::path Autoplay() {
    // The run's status is not checked here, and a failed run is kept and not repeated. Tests that
    // read recorded_ must call Autoplay() first, or the pointer may be null.
    if (!recorded_)
      recorded_ = new GameRun(PlayGame("--levels 2 --seed 11 --data-dir " + Quote(Dir() / "data") + " --record " +
                                       Quote(Dir() / "autoplay.vrec")));
    return Dir() / "autoplay.vrec";
  }
  // A run of a second, for what only needs a recording's header.
  static fs::path Short() {
    fs::path file = Dir() / "short.vrec";
    // The file itself marks the run as done. The run has its own data folder, so the saves that
    // Autoplay() leaves in "data" stay as they are.
    if (!fs::exists(file)) {
      GameRun run = PlayGame("--max-seconds 1 --seed 11 --data-dir " + Quote(Dir() / "short") + " --record " + Quote(file));
      EXPECT_EQ(run.status, 0) << run.output;
    }
    return file;
  }
  static GameRun Replay(const fs::path& file, const std::string& more = "") {
    return PlayGame("--replay " + Quote(file) + " " + more);
  }
  static inline engine::storage::testing::TempDir* dir_ = nullptr;
  static inline GameRun* recorded_ = nullptr;
};

TEST_F(ReplayTest, AnAutoplayRunReplaysWithItsLevelLinesAndDigestsEveryTime) {
  Autoplay();
  ASSERT_EQ(recorded_->status, 0) << recorded_->output;
  ASSERT_EQ(recorded_->lines.size(), 2u) << recorded_->output;
  ASSERT_EQ(DigestLines(Autoplay()).size(), 2u) << ReadAll(Autoplay());
  // Both replays are compared with the original run, not just with each other, and each records to
  // its own file so that the source stays intact.
  for (int i = 0; i < 2; ++i) {
    GameRun again = Replay(Autoplay(), "--record " + Quote(Dir() / ("again" + std::to_string(i) + ".vrec")));
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(again.lines, recorded_->lines);
    EXPECT_NE(again.output.find("where the run ended"), std::string::npos) << again.output;
    EXPECT_NE(again.output.find("offline"), std::string::npos) << again.output;
    // The replay's own recording holds the same states after each level.
    EXPECT_EQ(DigestLines(Dir() / ("again" + std::to_string(i) + ".vrec")), DigestLines(Autoplay()));
  }
}

TEST_F(ReplayTest, AReplayStartsFromTheRecordedSavesInATemporaryFolder) {
  // The data folder of the autoplay's recording now holds level 3 and its coins.
  Autoplay();
  fs::path second = Dir() / "second.vrec";
  // Reuses the folder "data", where two levels played from level 1 leave the player at level 3.
  // Another run in that folder would break the check of the level below. Without the recorded
  // saves a replay would not start at level 3, and its level lines would differ.
  GameRun run = PlayGame("--levels 1 --seed 12 --data-dir " + Quote(Dir() / "data") + " --record " + Quote(second));
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.levels.size(), 1u);
  ASSERT_EQ(run.levels[0].playerLevel, 3);
  GameRun replay = Replay(second);
  ASSERT_EQ(replay.status, 0) << replay.output;
  EXPECT_EQ(replay.lines, run.lines);
  // Where it played is gone afterwards, and the recorded run's saves were not touched.
  std::size_t at = replay.output.find("saves in ");
  ASSERT_NE(at, std::string::npos);
  // "saves in " is 9 characters long. For "saves in /tmp/x\n" found at 0 the line end is at 15, so
  // 15 - 0 - 9 = 6 characters are taken: "/tmp/x".
  std::string folder = replay.output.substr(at + 9, replay.output.find('\n', at) - at - 9);
  // Checked first because an empty or wrongly cut name would not exist either, and the next check
  // would then prove nothing.
  EXPECT_NE(folder.find("varnhold-replay-"), std::string::npos) << folder;
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(ReplayTest, AScriptedPlayerRunReplaysTheSameEveryTime) {
  // A player's run written by hand: a tap to start, taps to brake and on the game-over panel's
  // button (the middle of the screen's bottom), a space press, a pause and a focus change.
  std::string header = Lines(ReadAll(Short())).at(0);
  // Borrows a recorded header so that build and content hash match this program. If a field is
  // missing, find() gives npos and replace() throws, so a changed header format cannot go
  // unnoticed.
  header.replace(header.find("autoplay=1"), 10, "autoplay=0");
  // The script holds no digest lines, and the header has to say so.
  header.replace(header.find("digests=1"), 9, "digests=0");
  header.replace(header.find("ads=1"), 5, "ads=0");  // its taps are on the plain layout's claim button
  // The only step in the script: it holds for all later frames, so the 4300 frames are about 72
  // seconds of game time.
  std::string text = header + "\n1 t0.016666666666666666\n";
  // Taps alternate between the two places: frame 30 gives 30 / 45 = 0, a brake tap; 75 gives 1,
  // the panel's button; 120 gives 2, a brake tap again. The last tap starts at 4170, well before
  // the quit at 4300.
  for (int frame = 30; frame < 4200; frame += 45) {
    bool panel = (frame / 45) % 2 == 1;
    std::string at = panel ? "270,155" : "270,585";
    text += std::to_string(frame) + " d0," + at + "\n" + std::to_string(frame + 4) + " u0," + at + "\n";
    // 705 (30 + 15 * 45) and 1200 (30 + 26 * 45) are values the loop reaches. With another start
    // or stride these events would silently drop out. Their frames must lie between the tap's
    // release, 4 frames on, and the next tap, 45 frames on, as frame numbers may not go back.
    if (frame == 705) text += "710 k1\n712 p1\n740 p0\n741 K1\n";
    if (frame == 1200) text += "1210 d1,300,600,t\n1215 f0\n1230 f1\n";
  }
  text += "4300 q\nend 4300\n";
  fs::path script = Dir() / "player.vrec";
  std::ofstream(script) << text;

  std::vector<std::string> firstLines, firstDigests;
  // The script has no digests to compare with, so the first pass supplies the reference for the
  // second, through its level lines and the digests in its own recording.
  for (int i = 0; i < 2; ++i) {
    fs::path out = Dir() / ("player" + std::to_string(i) + ".vrec");
    GameRun run = Replay(script, "--record " + Quote(out));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("replay ends at frame 4300"), std::string::npos) << run.output;
    ASSERT_GE(run.lines.size(), 3u) << run.output;  // three levels went by
    if (i == 0) {
      firstLines = run.lines;
      firstDigests = DigestLines(out);
      EXPECT_EQ(firstDigests.size(), run.lines.size());
    } else {
      EXPECT_EQ(run.lines, firstLines);
      EXPECT_EQ(DigestLines(out), firstDigests);
    }
  }
  // The replay's recording (now with its digests) replays as well.
  GameRun again = Replay(Dir() / "player0.vrec");
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(again.lines, firstLines);
}

TEST_F(ReplayTest, ARecordingOfOtherContentIsRefusedUnlessAskedToPlayItAnyway) {
  fs::path content = Dir() / "content";
  fs::copy(fs::path(VARNHOLD_CONTENT_DIR), content, fs::copy_options::recursive);
  // One more byte in any file changes the content hash. The copy keeps the real content folder,
  // which other runs use, unchanged.
  std::ofstream(content / "FORMAT.md", std::ios::app) << "\n";
  GameRun refused = Replay(Short(), "--content-root " + Quote(content));
  EXPECT_EQ(refused.status, 2) << refused.output;
  EXPECT_NE(refused.output.find("other content"), std::string::npos) << refused.output;
  EXPECT_TRUE(refused.lines.empty());
  // The same altered content now plays to the end, so the refusal above came from the hash alone.
  GameRun anyway = Replay(Short(), "--content-root " + Quote(content) + " --replay-anyway");
  EXPECT_EQ(anyway.status, 0) << anyway.output;
  EXPECT_NE(anyway.output.find("as asked (--replay-anyway)"), std::string::npos) << anyway.output;
  EXPECT_NE(anyway.output.find("where the run ended"), std::string::npos) << anyway.output;
}

TEST_F(ReplayTest, ARecordingCutShortReplaysToItsLastLine) {
  std::vector<std::string> lines = Lines(ReadAll(Autoplay()));
  // The loop below keeps up to 10 lines, so the recording must have more than that.
  ASSERT_GT(lines.size(), 10u);
  std::size_t firstDigest = 0;
  while (firstDigest < lines.size() && !lines[firstDigest].starts_with("digest ")) ++firstDigest;
  // Cut after the header's frame, in the first level, just before and just after the first
  // level's end, and before the run's end line.
  for (std::size_t keep : {std::size_t{2}, std::size_t{10}, firstDigest, firstDigest + 1, lines.size() - 1}) {
    std::string text;
    // keep is a count: with the first digest at index 40, keeping 40 lines leaves it out and
    // keeping 41 includes it.
    for (std::size_t i = 0; i < keep; ++i) text += lines[i] + "\n";
    fs::path cut = Dir() / "cut.vrec";
    std::ofstream(cut) << text;
    Recording r;
    std::string error;
    // Parsing the cut text here gives the last frame and the number of digests that the replay
    // must report.
    ASSERT_TRUE(ParseRecording(text, r, error)) << error;
    GameRun run = Replay(cut);
    EXPECT_EQ(run.status, 0) << "kept " << keep << " lines\n" << run.output;
    EXPECT_NE(run.output.find("replay ends at frame " + std::to_string(r.lastFrame) + ", player level"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("the recording is cut short here"), std::string::npos) << run.output;
    // Cut between a level's frame and its digest, the level ends with nothing to compare.
    EXPECT_EQ(run.lines.size(), r.digests.size() + (keep == firstDigest ? 1 : 0)) << run.output;
  }
}

TEST_F(ReplayTest, WhatIsNoRecordingFileIsRefusedAtOnce) {
  fs::path fifo = Dir() / "fifo.vrec";
  // Opening a pipe for reading blocks until a writer comes, and none does here. The program has to
  // notice the file's type, or this test would hang.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& file : {fifo, Dir() / "missing.vrec", Dir()}) {
    GameRun run = Replay(file);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("cannot replay: " + file.string()), std::string::npos) << run.output;
  }
}

TEST_F(ReplayTest, AReplayThatComesOutDifferentlyStopsAtTheLevelAndFrame) {
  std::string text = ReadAll(Autoplay());
  std::vector<std::string> digests = DigestLines(Autoplay());
  ASSERT_GE(digests.size(), 2u);
  // Changes the second digest, so the replay must first get past a level that matches.
  std::string changed = digests[1];
  std::size_t coins = changed.find(" coins=");
  ASSERT_NE(coins, std::string::npos);
  // " coins=" is 7 characters, so the 9 goes in front of the number: 10 becomes 910. The line
  // stays well formed, so the file still parses and only the comparison can fail.
  changed.insert(coins + 7, "9");
  text.replace(text.find(digests[1]), digests[1].size(), changed);
  fs::path edited = Dir() / "edited.vrec";
  std::ofstream(edited) << text;
  GameRun run = Replay(edited);
  // 5 means a replay that played and came out differently; a recording refused before play gives
  // 2.
  EXPECT_EQ(run.status, 5) << run.output;
  // "digest " is 7 characters. In "digest 812 level=3" the next space is at 10, so 10 - 7 = 3
  // characters are taken: "812".
  std::string frame = digests[1].substr(7, digests[1].find(' ', 7) - 7);
  EXPECT_NE(run.output.find("differs from the recording at player level"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("frame " + frame + ":"), std::string::npos) << run.output;
  EXPECT_EQ(run.lines.size(), 2u) << run.output;  // it stops there
}

}  // namespace
}  // namespace varnhold
