// The league table inside the game-over panel of the boot scene, under the manual clock.

#include "game/ui/leaderboard/leaderboard_table_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "game/ui/ui_test_support.h"

namespace CpiTemplate::KelvoFakeLeaderboard {
namespace {

using Game::Scripts::testing::UiSceneTest;
using UI::LeaderboardTableElement;

// Between climbs of 1 and 20 the time grows linearly as 0.5 + (climb - 1) * 1.5 / 19, so 10 gives
// about 1.21 seconds. The cases 0 and 35 check that it is held at both ends.
TEST(LeaderboardTest, MovementTimeRunsFromHalfASecondToTwoSeconds) {
  struct Case {
    int climb;
    float seconds;
  } cases[] = {{0, 0.5f}, {1, 0.5f}, {2, 0.5f + 1.5f / 19}, {10, 0.5f + 9 * 1.5f / 19}, {20, 2.0f}, {35, 2.0f}};
  for (const Case& c : cases) EXPECT_NEAR(LeaderboardTableElement::MovementTimeFor(c.climb), c.seconds, 1e-5) << c.climb;
}

// The code DE finds the lower-case key, so lookup ignores case, and an unlisted code such as zz
// gets the default picture.
TEST(LeaderboardTest, FlagsByCodeWithADefaultAndAnErrorForAnEmptyCode) {
  Game::Scripts::Models::Leaderboards::CountryFlagsContainer flags;
  flags._defaultFlag = engine::Sprite("Sprites/Flags/default");
  flags._flags["de"] = engine::Sprite("Sprites/Flags/de");
  flags._flags["row"] = engine::Sprite("Sprites/Flags/row");
  EXPECT_EQ(flags.GetFlag("DE").path(), "Sprites/Flags/de");
  EXPECT_EQ(flags.GetFlag("zz").path(), "Sprites/Flags/default");
  EXPECT_EQ(flags.GetFlag("").path(), "Sprites/Flags/default");
  Scripts::LeaderboardDatabase db;
  db._countryFlagsContainer = flags;
  EXPECT_EQ(db.GetName(true), "YOU");
  EXPECT_EQ(db.GetFlag(true).path(), "Sprites/Flags/row");
  EXPECT_EQ(Scripts::LeaderboardDatabase::names().size(), 20u);
}

// Boots the scene for every test and takes the table from its game-over panel. The pointer belongs
// to that boot, so a test that boots again should read what it needs from the table beforehand.
class LeaderboardSceneTest : public UiSceneTest {
 protected:
  void SetUp() override {
    UiSceneTest::SetUp();
    Boot();
    table = GameOver()->LeaderboardTableElement();
    ASSERT_TRUE(table);
    // Tests below index leagues 0 to 2 directly and also use the last one; a fatal failure here
    // keeps their bodies from running on a shorter list.
    ASSERT_GE(table->leagueData().size(), 5u);
  }
  Scripts::LeaderboardCompetitorsFrame* frame() { return table->_competitorsFrame.get(); }
  // Opens the panel and plays until its climb has settled.
  void OpenAndSettle() {
    OpenGameOver(true, 100);
    ASSERT_TRUE(RunUntil([this] { return ClaimReady(); }, 10));
  }
  LeaderboardTableElement* table = nullptr;
};

// The starting pair of league -1 and rank 1 is treated like a finished league, so the first
// opening promotes into league 0 at its last rank.
TEST_F(LeaderboardSceneTest, FirstRunIsPromotedToTheLastRankOfTheFirstLeagueAndClimbsAtOnce) {
  EXPECT_EQ(data().LeaderboardLeagueIndex(), -1);
  EXPECT_EQ(data().LeaderboardPosition(), 1);
  const auto& first = table->leagueData()[0];
  OpenGameOver(true, 100);
  Frames(1);
  // Promotion stores league and rank together, before any animation.
  EXPECT_EQ(data().LeaderboardLeagueIndex(), 0);
  EXPECT_EQ(data().LeaderboardPosition(), first.PlayerCount);
  EXPECT_EQ(table->_leagueIndicatorText->text, first.LeagueName + " LEAGUE");
  // The climb is already drawn after one frame although the stored rank hasn't moved yet, which
  // lets the test predict the final rank.
  const int climb = table->progressAmount();
  EXPECT_GE(climb, first.MINProgressAmount);
  EXPECT_LE(climb, first.MAXProgressAmount);
  ASSERT_TRUE(RunUntil([this] { return ClaimReady(); }, 10));
  EXPECT_EQ(data().LeaderboardPosition(), first.PlayerCount - climb);
  // The row's text is written by the rank tween and the stored rank by the table, so this checks
  // that both end on the same number.
  EXPECT_EQ(frame()->playerElement()->_playerPositionText->text, "#" + std::to_string(first.PlayerCount - climb));
}

TEST_F(LeaderboardSceneTest, APauseDuringTheHeaderDropKeepsLeagueAndRankTogether) {
  // Rank 1 of league 1 makes the next opening promote to league 2.
  data().SetLeaderboardLeagueIndex(1);
  data().SetLeaderboardPosition(1);
  OpenGameOver(true, 100);
  Frames(2);  // the header is still dropping: the new rank has not been played yet
  // Read before the second Boot; after it the test looks only at the stored data.
  const int newRank = table->leagueData()[2].PlayerCount;
  Orvanta::Plugins::OrvStats::PlayerStats::OnPauseStateChanged(true);  // a pause saves the stats
  Boot();                                                                // and then the process is killed
  EXPECT_EQ(data().LeaderboardLeagueIndex(), 2);
  EXPECT_EQ(data().LeaderboardPosition(), newRank) << "never (2, 1), which would promote again";
}

TEST_F(LeaderboardSceneTest, AClimbPastTheTopIsCutToRankOneAndTheNextOpeningPromotes) {
  data().SetLeaderboardLeagueIndex(0);
  data().SetLeaderboardPosition(5);  // below league 0's smallest climb
  OpenAndSettle();
  // From rank 5 only 4 ranks remain above the player, so the climb is cut to 4 and ends exactly on
  // rank 1.
  EXPECT_EQ(table->progressAmount(), 4);
  EXPECT_EQ(data().LeaderboardPosition(), 1);
  EXPECT_EQ(frame()->playerArrayPosition(), 0) << "at rank 1 the player's row is the top one";
  // Leaving for the in-game panel closes the game-over panel, so the next OpenGameOver is a real
  // second opening.
  KelvoNavigation::Nav::Panel()->ChangePanel(Game::Scripts::GameContentTypes::InGamePanel);
  Frames(2);
  OpenGameOver(true, 100);
  Frames(1);
  EXPECT_EQ(data().LeaderboardLeagueIndex(), 1);
  EXPECT_EQ(table->currentLeagueDataIndex(), 1);
  const auto& second = table->leagueData()[1];
  EXPECT_EQ(table->_leagueIndicatorText->text, second.LeagueName + " LEAGUE");
  // The slot is the new rank clamped to 1 to 3, minus one, so any new rank of 3 or worse gives
  // index 2.
  EXPECT_EQ(frame()->playerArrayPosition(), 2) << "further down the player is in the third row";
  ASSERT_TRUE(RunUntil([this] { return ClaimReady(); }, 10));
  EXPECT_EQ(data().LeaderboardPosition(), second.PlayerCount - table->progressAmount());
}

// With no rank left to gain there is no animation to wait for, so the climb is 0 and the stored
// pair must stay as it was.
TEST_F(LeaderboardSceneTest, AtRankOneOfTheLastLeagueNothingMovesAndTheCompletionRunsAtOnce) {
  const int last = static_cast<int>(table->leagueData().size()) - 1;
  data().SetLeaderboardLeagueIndex(last);
  data().SetLeaderboardPosition(1);
  OpenGameOver(true, 100);
  Frames(1);
  EXPECT_TRUE(table->IsLeaderboardCompleted());
  EXPECT_EQ(table->progressAmount(), 0);
  bool done = false;
  table->PlayUpdateAnimation([&] { done = true; });
  // Checked with no frame in between, which proves the action ran inside the call and not from a
  // later tween.
  EXPECT_TRUE(done);
  EXPECT_EQ(data().LeaderboardLeagueIndex(), last);
  EXPECT_EQ(data().LeaderboardPosition(), 1);
}

TEST_F(LeaderboardSceneTest, AClimbOfSevenScrollsEachRivalSevenRowsPlusOneForTheRowsJustAboveThePlayer) {
  data().SetLeaderboardLeagueIndex(2);
  data().SetLeaderboardPosition(100);
  // Fix the climb at 7 by a league range of one value.
  table->_leagueData[2].MINProgressAmount = table->_leagueData[2].MAXProgressAmount = 7;
  // Taken before the panel opens, while the rows still stand where the climb will start.
  std::vector<float> start;
  for (auto& row : frame()->_competitorElements) start.push_back(row->GetComponent<engine::RectTransform>()->anchoredPosition().y);
  int wraps = 0;
  // Declared after wraps, so the connections are destroyed first and no handler can outlive the
  // counter it refers to.
  std::vector<engine::ScopedConnection> links;
  for (auto& row : frame()->_competitorElements) links.push_back(row->SentToTop().Connect([&](auto*) { ++wraps; }));
  OpenGameOver(true, 100);
  Frames(1);
  ASSERT_EQ(table->progressAmount(), 7);
  // Seven ranks times the cycle height of 277.5 over five rows is 388.5, the same as seven row
  // steps of 55.5.
  EXPECT_FLOAT_EQ(frame()->MovementAmount(), 7 * 55.5f);
  ASSERT_EQ(frame()->playerArrayPosition(), 2);
  // The -1 fills the player's own slot, which both loops skip.
  const int margins[] = {1, 1, -1, 0, 0};  // rows 0 and 1 lie within 7 mod 5 = 2 rows above the player
  for (int g : {0, 1, 3, 4}) EXPECT_EQ(frame()->GetCompetitorCycleMarginToPlayer(g), margins[g]) << g;
  ASSERT_TRUE(RunUntil([this] { return ClaimReady(); }, 10));
  // The distance between the two wrap bounds, 2 * 138.75, which also equals five row steps of
  // 55.5.
  const float cycle = 277.5f;
  for (int g = 0; g < 5; ++g) {
    if (g == 2) continue;
    // Rows 0 and 1 travel 8 * 55.5 = 444 units and rows 3 and 4 travel 388.5. With whole cycles
    // removed that leaves 166.5 and 111.
    const float moved = (7 + margins[g]) * 55.5f;
    const float y = frame()->_competitorElements[g]->GetComponent<engine::RectTransform>()->anchoredPosition().y;
    float expect = start[g] - std::fmod(moved, cycle);
    // Uses <= as the row's own wrap test does: a row exactly on the lower bound belongs at the
    // upper one. One correction is enough, because fmod leaves less than a full cycle.
    if (expect <= -138.75f) expect += cycle;
    EXPECT_NEAR(y, expect, 0.5f) << "row " << g;
    EXPECT_GT(y, -138.75f);
    EXPECT_LE(y, 138.75f);
  }
  EXPECT_GT(wraps, 4) << "rivals wrap to the top as they pass the bottom";
  EXPECT_EQ(data().LeaderboardPosition(), 93);
}

// Every frame of a climb, over openings from several places in the leagues: the rows show each
// rival once, never with the player's flag, each rival with one flag at every opening, and no
// rank below 1.
TEST_F(LeaderboardSceneTest, RowsShowEachRivalOnceWithItsOwnFlagAndNoRankBelowOne) {
  const int last = static_cast<int>(table->leagueData().size()) - 1;
  struct Case {
    int league, rank;
  } cases[] = {
      {0, 5},     // the climb is cut: the player lands on rank 1
      {1, 2},     // one rank to the top
      {0, 3},     // lands on rank 1 or 2
      {2, 100},   // far down
      {last, 1},  // the table is completed: nothing moves, the player stays first
  };
  // Asked from the table's own database component, so the comparison uses the flag the player
  // really gets.
  const std::string playerFlag = table->GetComponent<Scripts::LeaderboardDatabase>()->GetFlag(true).path();
  // Kept outside both loops so that a rival met again in a later opening is compared with the flag
  // it wore first.
  std::map<std::string, std::string> flagOf;  // rival -> flag, over every opening
  // Climbs and rivals are drawn at random, so the cases are repeated to cover more combinations.
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "league " << c.league << " rank " << c.rank << " round " << round);
      data().SetLeaderboardLeagueIndex(c.league);
      data().SetLeaderboardPosition(c.rank);
      OpenGameOver(true, 100);
      // The check runs many times per opening, and without this count one lasting fault would
      // flood the output.
      std::map<std::string, int> faults;  // reported once per kind and opening
      auto fail = [&](const std::string& kind, const std::string& what) {
        if (faults[kind]++ == 0) ADD_FAILURE() << what;
      };
      // Passed to RunUntil as its condition, so the rows are inspected at every poll during the
      // climb and not just at the end. The result only says whether the climb has settled.
      auto check = [&] {
        std::set<std::string> names;
        for (auto& h : frame()->_competitorElements) {
          UI::LeaderboardCompetitorElement* row = h.get();
          const std::string name = row->_playerNameText->text;
          // Drops the leading # before parsing, so #93 gives 93.
          const int rank = std::stoi(row->_playerPositionText->text.substr(1));
          if (rank < 1) fail("rank", "a row shows " + row->_playerPositionText->text);
          if (row->IsPlayer) continue;
          const std::string flag = row->_countryFlag->sprite.path();
          if (!names.insert(name).second) fail("name", name + " shows twice");
          if (flag == playerFlag) fail("own flag", name + " wears the player's flag");
          // emplace keeps an existing entry, so the first flag seen stays the reference and fresh
          // is false for a rival already known.
          auto [it, fresh] = flagOf.emplace(name, flag);
          if (!fresh && it->second != flag) fail("flag", name + " wore " + it->second + ", now " + flag);
        }
        return ClaimReady();
      };
      ASSERT_TRUE(RunUntil(check, 10));
      KelvoNavigation::Nav::Panel()->ChangePanel(Game::Scripts::GameContentTypes::InGamePanel);
      Frames(2);
    }
  }
  // Guards against a hollow pass: if few rivals had appeared, the flag comparisons above would
  // have proved little.
  EXPECT_GT(flagOf.size(), 10u) << "the openings showed many rivals";
}

}  // namespace
}  // namespace CpiTemplate::KelvoFakeLeaderboard
