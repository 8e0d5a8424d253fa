/*
 * Checks the logger through LogCapture, which collects the lines that reach the engine log. The
 * fixture turns the process-wide switch on for each test, and the tests then vary the switch, the
 * minimum level, the component name and the prefix. They compare the number of captured lines,
 * their channels and their exact text.
 */
#include "sdk/support/log/kel_log.h"

#include <gtest/gtest.h>

#include "engine/core/log.h"

namespace KelvoLog {
namespace {

using engine::LogCapture;
using engine::LogChannel;

class KelLogTest : public ::testing::Test {
 protected:
  KelLogTest() { KelLog::IsDebugModeOn = true; }
  // The switch is static and outlives the fixture, so it goes back to its default for whatever
  // test runs next.
  ~KelLogTest() override { KelLog::IsDebugModeOn = false; }
  LogCapture capture;
};

TEST_F(KelLogTest, SwitchOffWritesNothing) {
  // Undoes the fixture's setting. The threshold None lets every level pass, so only the switch can
  // explain an empty capture.
  KelLog::IsDebugModeOn = false;
  KelLog log("A", DebugLevels::None);
  log.Debug("x");
  log.Info("x");
  log.Warning("x");
  log.Error("x");
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(KelLogTest, MinimumLevelFiltersByNumber) {
  struct Case {
    DebugLevels minimum;
    int expectedLines;
  };
  // A level passes when its number is at least the minimum: Warning (20) admits Warning and Error,
  // 2 lines, while Exception (30) admits only Error (40).
  for (Case c : {Case{DebugLevels::None, 4}, {DebugLevels::Debug, 4}, {DebugLevels::Info, 3},
                 {DebugLevels::Warning, 2}, {DebugLevels::Exception, 1}, {DebugLevels::Error, 1},
                 {DebugLevels::Special, 0}}) {
    // The capture is shared by all cases, so lines left from the previous one would be counted
    // again.
    capture.Clear();
    KelLog log("A", c.minimum);
    log.Debug("d");
    log.Info("i");
    log.Warning("w");
    log.Error("e");
    EXPECT_EQ(static_cast<int>(capture.lines().size()), c.expectedLines) << static_cast<int>(c.minimum);
  }
}

TEST_F(KelLogTest, LineFormatAndChannels) {
  KelLog a("A", DebugLevels::None);
  a.Debug("x");
  a.Warning("x", "P");
  a.Info("hello");
  a.Error("Already initialized!", "Initialize");
  KelLog anonymous("", DebugLevels::None);
  anonymous.Info("m");
  anonymous.Info(nullptr);
  // ASSERT rather than EXPECT, because the indexing below would run past the end if lines were
  // missing.
  ASSERT_EQ(capture.lines().size(), 6u);
  EXPECT_EQ(capture.lines()[0].channel, LogChannel::Warning);
  EXPECT_EQ(capture.lines()[0].text, "[DEBUG] [A] : x");
  EXPECT_EQ(capture.lines()[1].channel, LogChannel::Warning);
  EXPECT_EQ(capture.lines()[1].text, "[A] [P]: x");
  EXPECT_EQ(capture.lines()[2].channel, LogChannel::Message);
  EXPECT_EQ(capture.lines()[2].text, "[A] : hello");
  EXPECT_EQ(capture.lines()[3].channel, LogChannel::Error);
  EXPECT_EQ(capture.lines()[3].text, "[A] [Initialize]: Already initialized!");
  EXPECT_EQ(capture.lines()[4].text, ": m");
  EXPECT_EQ(capture.lines()[5].text, ": ");
}

TEST_F(KelLogTest, ComponentNameReadsAsTheTag) {
  KelLog log("A", DebugLevels::Warning);
  EXPECT_EQ(log.ComponentName(), "[A] ");
  log.SetComponentName(nullptr);
  EXPECT_EQ(log.ComponentName(), "");
  log.SetComponentName("PopupManager");
  log.DebugLevel = DebugLevels::Info;  // changes apply to the next message
  log.Info("open");
  EXPECT_EQ(capture.lines().back().text, "[PopupManager] : open");
}

}  // namespace
}  // namespace KelvoLog
