/*
 * Runs the tracker inside a simulated client, with a fake HTTP transport, a controlled clock and a
 * key-value store that outlives NewWorld, which stands for a restart. Tests drive steps through
 * the public methods, answer the posted requests by index and compare both the sent "progress"
 * field and the stored dictionaries with expected Step lists. Simulated time must pass between an
 * action and its check, because sends, answers and retries are handled as the world advances.
 */
#include "sdk/gm/kel_gm_player_progress.h"

#include <gtest/gtest.h>

#include "engine/storage/default_stores.h"
#include "engine/storage/write_batch.h"
#include "sdk/gm/gm_test_support.h"
#include "sdk/gm/kel_gm.h"

namespace KelvoGM {
namespace {

using KelvoUtils::JsonValue;

// The settings are JSON text inside a JSON string, hence the escaped quotes. Tracking must be on
// here, or the tracker would discard its steps instead of sending them.
constexpr const char* kAnswer =
    R"({"ServerReturnCode":0,"playerId":42,"gameSettings":"{\"trackProgress\":true}"})";

// A step reduced to its four serialized fields, so that sent and stored steps compare with the
// same type and without a timer.
struct Step {
  std::string name;
  int count, duration, status;
  bool operator==(const Step&) const = default;
};
// Lets the test framework print readable steps when a comparison fails.
std::ostream& operator<<(std::ostream& o, const Step& s) {
  return o << s.name << " x" << s.count << " " << s.duration << "s st" << s.status;
}

class PlayerProgressTest : public testing::GmTest {
 protected:
  // Builds the client (the tracker starts "GameStart" on a fresh install) and, when `handshake`,
  // lets it initialize.
  void StartClient(bool persistent = false, bool handshake = true) {
    KelGm::Create(KelGmGameSettings(std::string(), false, false, persistent));
    KelvoUtils::InternetConnectionController::Initialize();
    KelGm::SetKelGmTrackerUrl("https://gm.test/tracker");
    KelGm::Initialize(std::make_shared<KelGmConfig>(7, "key"));
    Run(0.1);
    if (handshake) {
      // Call 0 is the handshake, the first request a new client posts.
      http().Answer(0, 200, kAnswer);
      Run(0.1);
      ASSERT_TRUE(KelGm::IsInitialized());
    }
  }
  KelGmPlayerProgress& tracker() { return *KelGm::PlayerProgress(); }
  void Run(double seconds) { world().RunFor(seconds, 0.1); }
  // Indexes of the progress requests posted so far.
  std::vector<std::size_t> ProgressCalls() {
    // The indexes count all calls, the handshake included, so they can be passed straight to
    // Answer, Fail and FieldOf.
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < http().calls().size(); ++i)
      if (http().calls()[i].url.ends_with("/updatePlayerProgress")) out.push_back(i);
    return out;
  }
  std::vector<Step> Sent(std::size_t call) {
    std::vector<Step> out;
    JsonValue list = KelvoUtils::Json::Deserialize(*FieldOf(call, "progress"));
    for (const JsonValue& v : *list.AsList())
      out.push_back({std::string(v.Find("stepName")->AsString()), static_cast<int>(v.Find("stepCount")->AsInt()),
                     static_cast<int>(v.Find("stepDuration")->AsInt()), static_cast<int>(v.Find("status")->AsInt())});
    return out;
  }
  // The steps held under "gmPlayerProgress" (empty when the key is absent).
  std::vector<Step> Stored(const char* key = KelGmPlayerProgress::PlayerProgressKey) {
    std::vector<Step> out;
    // An absent key and a stored empty dictionary both give an empty list; tests that care about
    // the difference also check HasKey.
    if (!store().HasKey(key)) return out;
    KelGmPlayerProgress::ProgressDictionary d;
    EXPECT_TRUE(KelGmPlayerProgress::DictionaryFromJson(store().GetString(key), d));
    for (const auto& [k, p] : d) out.push_back({p.stepName, p.stepCount, p.stepDuration, p.status});
    return out;
  }
  void Ok(std::size_t call) { http().Answer(call, 200, R"({"ServerReturnCode":0})"); }
};

TEST_F(PlayerProgressTest, AFreshInstallReportsGameStartAndTheFirstLevel) {
  StartClient();
  Run(12.2);  // 12.4 s since the tracker was made
  tracker().StartProgress();
  Run(0.2);
  auto calls = ProgressCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(FieldNames(calls[0]),
            (std::vector<std::string>{"clientApiVersion", "secretKey", "gameId", "playerId", "progress"}));
  EXPECT_EQ(FieldOf(calls[0], "playerId"), "42");
  EXPECT_EQ(*FieldOf(calls[0], "progress"),
            R"([{"stepName":"GameStart","stepCount":1,"stepDuration":12,"status":1}])");
  EXPECT_EQ(http().calls()[calls[0]].timeoutSeconds, 30);
  Ok(calls[0]);
  Run(30.4);
  // With a single argument the number is the status; the level comes from the counter, here 1.
  tracker().StopProgress(1);
  Run(0.2);
  calls = ProgressCalls();
  ASSERT_EQ(calls.size(), 2u);
  // 0.2 s and 30.4 s make 30.6 s, which rounds to 31.
  EXPECT_EQ(Sent(calls[1]), (std::vector<Step>{{"L001", 1, 31, 1}}));
  EXPECT_EQ(store().GetInt(KelGmPlayerProgress::ProgressLevel), 2);
  Ok(calls[1]);
  Run(0.3);
  EXPECT_TRUE(Stored().empty());
  EXPECT_FALSE(store().HasKey(KelGmPlayerProgress::PlayerProgressKey));
}

TEST_F(PlayerProgressTest, FailedAttemptsAggregateWhileTheBackendIsAwayAndGoOutOnce) {
  StartClient();
  // About 0.2 s have passed since the tracker was made, so "GameStart" is recorded with 0 seconds.
  tracker().StartProgress(3);  // closes GameStart: its send stays unanswered
  for (int attempt = 0; attempt < 3; ++attempt) {
    Run(5);
    // The statuses are 0, 0 and 2, and all three are recorded as failures under one key: 3
    // attempts of 5 s each, 15 s in total.
    tracker().StopProgress(3, attempt == 2 ? 2 : 0);
    if (attempt < 2) tracker().StartProgress(3);
  }
  auto calls = ProgressCalls();
  ASSERT_EQ(calls.size(), 1u);
  // Nothing finished is only in memory while the send is out.
  EXPECT_EQ(Stored(), (std::vector<Step>{{"GameStart", 1, 0, 1}, {"L003", 3, 15, 0}}));
  http().Fail(calls[0], engine::net::HttpError::Connect, "no route");
  // The failed send merges the three waiting attempts into one record, so the finalized list holds
  // "GameStart" and "L003".
  Run(0.2);
  EXPECT_EQ(tracker().GetPlayerProgressList().size(), 2u);
  // Goes past the 10 s retry interval. The second request has to carry the unsent step and the
  // merged attempts together.
  Run(10.2);
  calls = ProgressCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(Sent(calls[1]), (std::vector<Step>{{"GameStart", 1, 0, 1}, {"L003", 3, 15, 0}}));
  Ok(calls[1]);
  Run(15);
  EXPECT_EQ(ProgressCalls().size(), 2u);
  EXPECT_FALSE(store().HasKey(KelGmPlayerProgress::PlayerProgressKey));
  // Status 2 counted as a failure but moved the level on.
  EXPECT_EQ(store().GetInt(KelGmPlayerProgress::ProgressLevel), 2);
}

TEST_F(PlayerProgressTest, ServerFailuresKeepTheStepsAndVerdictsDropThem) {
  struct Case {
    const char* what;
    std::int64_t status;
    std::string body;
    bool kept;
  };
  // `kept` says whether the step must still be stored after the answer. Status 0 stands for a
  // request that got no answer and is raised with Fail.
  const Case cases[] = {
      {"transport failure", 0, "", true},
      {"code -1", 200, R"({"ServerReturnCode":-1})", true},
      {"body not JSON", 200, "<html>", true},
      {"HTTP 500 with a JSON body", 500, R"({"ServerReturnCode":5})", true},
      {"HTTP 503", 503, R"({"error":"maintenance"})", true},
      {"HTTP 429", 429, R"({"ServerReturnCode":1})", true},
      {"HTTP 200 other code", 200, R"({"ServerReturnCode":4})", false},
      {"HTTP 400 with a JSON body", 400, R"({"ServerReturnCode":1})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewWorld();
    // The store survives NewWorld, so each case has to clear it or it would inherit the steps the
    // previous one kept.
    store().DeleteAll();
    store().SetInt(KelGmPlayerProgress::GameStartKey, 1);  // no GameStart step
    StartClient();
    tracker().StartProgress(1);
    Run(5);
    tracker().StopProgress(1, 1);
    Run(0.1);
    auto calls = ProgressCalls();
    ASSERT_EQ(calls.size(), 1u);
    if (c.status == 0) {
      http().Fail(calls[0], engine::net::HttpError::Transport, "cut");
    } else {
      http().Answer(calls[0], c.status, c.body);
    }
    Run(0.2);
    const std::vector<Step> expected = c.kept ? std::vector<Step>{{"L001", 1, 5, 1}} : std::vector<Step>{};
    EXPECT_EQ(Stored(), expected);
    // Together with the 0.2 s above this passes the retry interval: a kept step has been posted a
    // second time, a dropped one has not.
    Run(10.1);
    EXPECT_EQ(ProgressCalls().size(), c.kept ? 2u : 1u);
  }
}

TEST_F(PlayerProgressTest, StepsSurviveARestartBeforeTheHandshakeAndAreSentAfterIt) {
  store().SetInt(KelGmPlayerProgress::GameStartKey, 1);
  StartClient(false, false);  // offline handshake: left unanswered
  tracker().StartProgress(1);
  Run(4);
  tracker().StopProgress(1, 0);
  Run(0.1);
  EXPECT_EQ(Stored(), (std::vector<Step>{{"L001", 1, 4, 0}}));
  EXPECT_TRUE(log_.Contains("KelGm is NOT Initialized yet!"));

  NewWorld();  // the game was killed and starts again
  // The new tracker loads the step before the handshake is answered. Its first send attempt
  // therefore posts nothing and only arms another for the moment the client is initialized.
  StartClient();
  Run(0.3);
  auto calls = ProgressCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(Sent(calls[0]), (std::vector<Step>{{"L001", 1, 4, 0}}));
}

TEST_F(PlayerProgressTest, AcceptedSendsWriteBackWhatIsStillWaiting) {
  store().SetInt(KelGmPlayerProgress::GameStartKey, 1);
  StartClient();
  tracker().StartProgress(1);
  Run(2);
  tracker().StopProgress(1, 1);
  tracker().StartProgress(2);
  Run(3);
  // Finished while the first send is out: on disk at once, with the one being sent.
  tracker().StopProgress(2, 0);
  EXPECT_EQ(Stored(), (std::vector<Step>{{"L001", 1, 2, 1}, {"L002", 1, 3, 0}}));
  tracker().StartProgress(2);
  // A second failure of level 2, lasting 0 s. Both attempts wait as separate entries and are
  // merged into count 2 and 3 s once the answer has been handled.
  tracker().StopProgress(2, 0);
  auto calls = ProgressCalls();
  ASSERT_EQ(calls.size(), 1u);
  Ok(calls[0]);
  world().Step(0.01);  // the answer is handled; the waiting step is not yet sent
  EXPECT_EQ(Stored(), (std::vector<Step>{{"L002", 2, 3, 0}}));
}

TEST_F(PlayerProgressTest, PersistentRunningStepsFollowStopsPausesAndSends) {
  store().SetInt(KelGmPlayerProgress::GameStartKey, 1);
  StartClient(true);
  tracker().StartProgress(1);
  tracker().StartProgress("Bonus");
  Run(6);
  world().SendApplicationPause(true);  // the controller forwards nothing, so raise it directly
  // The pause moves 6 s into each record and writes them. The count is still 0, since neither step
  // has finished. The resume that follows restarts the timers from zero and writes nothing.
  KelGm::ControllerEvents().PauseStateChanged.Raise(true);
  KelGm::ControllerEvents().PauseStateChanged.Raise(false);
  EXPECT_EQ(Stored(KelGmPlayerProgress::NonFinalizedPlayerProgressKey),
            (std::vector<Step>{{"L001", 0, 6, 0}, {"Bonus", 0, 6, 0}}));
  Run(2);
  // Stopping the level rewrites the running state with the time so far: "Bonus" has 6 saved
  // seconds and 2 on its timer, so 8.
  tracker().StopProgress(1, 1);
  Run(0.1);
  // The stopped level is no longer in the saved running state.
  EXPECT_EQ(Stored(KelGmPlayerProgress::NonFinalizedPlayerProgressKey), (std::vector<Step>{{"Bonus", 0, 8, 0}}));
  auto calls = ProgressCalls();
  ASSERT_EQ(calls.size(), 1u);
  Ok(calls[0]);
  Run(0.2);
  // An accepted send keeps the running step's saved state.
  EXPECT_EQ(Stored(KelGmPlayerProgress::NonFinalizedPlayerProgressKey), (std::vector<Step>{{"Bonus", 0, 8, 0}}));

  // Killed here: the next run resumes "Bonus" with its 8 s, and the level is not counted twice.
  NewWorld();
  StartClient(true);
  // The restored "Bonus" has a stopped timer, so the time spent starting the client does not
  // count. This call resumes it, and 8 + 2 gives the 10 s expected below.
  tracker().StartProgress("Bonus");
  Run(2);
  tracker().StopProgress("Bonus", 0);
  Run(0.1);
  calls = ProgressCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(Sent(calls[0]), (std::vector<Step>{{"Bonus", 1, 10, 0}}));
}

// Levels first..last played (and won at once) while the handshake is still out, so they all queue.
std::vector<Step> PlayOffline(KelGmPlayerProgress& tracker, int first, int last) {
  std::vector<Step> played;
  for (int level = first; level <= last; ++level) {
    tracker.StartProgress(level);
    tracker.StopProgress(level, 1);
    char name[8];
    std::snprintf(name, sizeof name, "L%03d", level);
    played.push_back({name, 1, 0, 1});
  }
  return played;
}

TEST_F(PlayerProgressTest, ALongQueueGoesOutOldestFirstInBoundedBatchesAndSurvivesARestart) {
  struct Case {
    const char* what;
    ProgressBatchLimits limits;
  };
  // With 120 steps the default bound gives batches of 50, 50 and 20; a bound of 7 gives 17 full
  // batches and one of a single step. The third case lifts the step bound so that only the byte
  // bound can end a batch.
  const Case cases[] = {
      {"default bounds", {}},
      {"bounded by steps", {.maxSteps = 7}},
      {"bounded by bytes", {.maxSteps = 1000, .maxBodyBytes = 2048}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewWorld();
    store().DeleteAll();
    store().SetInt(KelGmPlayerProgress::GameStartKey, 1);
    // The client started with the case's bounds, its handshake answered.
    auto start = [&] {
      StartClient(false, false);
      // Set before the handshake is answered, so that the first batch posted already obeys the
      // case's bounds.
      tracker().SetBatchLimits(c.limits);
      http().Answer(0, 200, kAnswer);
      Run(0.1);
    };
    StartClient(false, false);
    const std::vector<Step> played = PlayOffline(tracker(), 1, 120);
    EXPECT_TRUE(ProgressCalls().empty());
    NewWorld();  // a restart before going online
    start();

    std::vector<Step> delivered;
    bool restarted = false;
    // The guard ends the loop if batches stop making progress, instead of letting the test hang.
    for (int guard = 0; guard < 200 && delivered.size() < played.size(); ++guard) {
      for (int frame = 0; frame < 10 && http().Waiting().empty(); ++frame) world().Step(0.1);
      const std::vector<std::size_t> calls = ProgressCalls();
      ASSERT_FALSE(calls.empty());
      const std::size_t call = calls.back();
      // Exactly one request may be open at a time, and it must be the newest.
      ASSERT_EQ(http().Waiting(), (std::vector<std::size_t>{call}));
      const std::vector<Step> batch = Sent(call);
      ASSERT_FALSE(batch.empty());
      EXPECT_LE(batch.size(), c.limits.maxSteps);
      EXPECT_LE(http().calls()[call].form.Encode().size(), c.limits.maxBodyBytes);
      Ok(call);
      world().Step(0.01);  // the answer is handled; what is left is on disk before the next batch
      delivered.insert(delivered.end(), batch.begin(), batch.end());
      // The store must hold exactly the undelivered tail: after 50 of 120 steps, the last 70 in
      // their original order.
      EXPECT_EQ(Stored(), std::vector<Step>(played.begin() + static_cast<std::ptrdiff_t>(delivered.size()),
                                            played.end()));
      if (!restarted) {  // killed after the first accepted batch
        restarted = true;
        NewWorld();
        start();
      }
    }
    EXPECT_EQ(delivered, played);  // each step once, oldest first, the restart included
    Run(15);
    EXPECT_TRUE(http().Waiting().empty());
    EXPECT_FALSE(store().HasKey(KelGmPlayerProgress::PlayerProgressKey));
  }
}

TEST_F(PlayerProgressTest, TooLargeAnswersHalveTheBatchesAndAStepThatNeverFitsIsDropped) {
  // A server whose form limit is far below the client's bound: 413 for any body over 1500 bytes.
  constexpr std::size_t kServerLimit = 1500;
  // About 1600 characters pass the client's 64 KiB bound but exceed the server's 1500 bytes, so
  // this step ends in a 413 when sent alone. The next name exceeds 64 KiB and must be dropped
  // without being posted.
  const std::string bigName = "Boss" + std::string(1600, 'x');         // never fits the server
  const std::string hugeName = "Huge" + std::string(70 * 1024, 'y');   // never fits the client's bound
  struct Case {
    const char* what;
    std::string tooLargeBody;
  };
  const Case cases[] = {
      {"413 without a body", ""},
      {"413 with a JSON body", R"({"ServerReturnCode":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewWorld();
    store().DeleteAll();
    store().SetInt(KelGmPlayerProgress::GameStartKey, 1);
    log_.Clear();
    struct Request {
      std::size_t steps;
      bool tooLarge;
    };
    std::vector<Request> requests;
    std::vector<Step> delivered;
    http().onPost = [&](engine::net::FakeHttpTransport& h, std::size_t i) {
      // The handshake stays open so that the whole queue can be built up before the first progress
      // request.
      if (h.calls()[i].url.ends_with("/initialize")) return;  // answered by the test
      const bool tooLarge = h.calls()[i].form.Encode().size() > kServerLimit;
      requests.push_back({Sent(i).size(), tooLarge});
      if (tooLarge) {
        h.Answer(i, 413, c.tooLargeBody);
        return;
      }
      for (const Step& s : Sent(i)) delivered.push_back(s);
      h.Answer(i, 200, R"({"ServerReturnCode":0})");
    };
    StartClient(false, false);
    tracker().SetBatchLimits({.maxSteps = 50, .maxBodyBytes = 64 * 1024});
    std::vector<Step> played = PlayOffline(tracker(), 1, 10);
    tracker().StartProgress(bigName);
    tracker().StopProgress(bigName, 1);
    tracker().StartProgress(hugeName);
    tracker().StopProgress(hugeName, 0);
    const std::vector<Step> more = PlayOffline(tracker(), 11, 30);
    played.insert(played.end(), more.begin(), more.end());
    http().Answer(0, 200, kAnswer);
    // Shorter than the 10 s retry interval, so the whole queue has to drain through immediate
    // follow-up sends. A 413 that was treated as a retry would leave steps undelivered here.
    Run(5);

    EXPECT_EQ(delivered, played);
    // The digit after the name is the status, which is part of the step's key.
    EXPECT_TRUE(log_.Contains("Progress step " + bigName + "1 can NOT be sent"));
    EXPECT_TRUE(log_.Contains("Progress step " + hugeName + "0 can NOT be sent"));
    // Each batch turned away is followed by one of half as many steps.
    int halvings = 0;
    for (std::size_t i = 0; i + 1 < requests.size(); ++i) {
      if (!requests[i].tooLarge || requests[i].steps == 1) continue;
      // The first request holds the ten levels and the "Boss" step, because the "Huge" one ends
      // the batch. Its 11 steps are turned away and 5 follow. A refused single step is skipped
      // above: it is dropped, not halved.
      EXPECT_EQ(requests[i + 1].steps, requests[i].steps / 2) << "request " << i;
      ++halvings;
    }
    EXPECT_GE(halvings, 1);
    for (const auto& call : http().calls()) EXPECT_LE(call.form.Encode().size(), 64u * 1024);
    EXPECT_FALSE(store().HasKey(KelGmPlayerProgress::PlayerProgressKey));
    Run(15);
    EXPECT_TRUE(http().Waiting().empty());
    // The handler refers to `requests` and `delivered`, which are local to this pass of the loop,
    // so it must be removed before they are destroyed.
    http().onPost = nullptr;
  }
}

// A level's stop written with the game's own changes: nothing reaches the store or the backend
// before the caller commits the batch, then all of it at once, and the send follows.
TEST_F(PlayerProgressTest, AStopIntoABatchIsWrittenAndSentOnlyOnceTheBatchIsCommitted) {
  for (const bool persistent : {false, true}) {
    SCOPED_TRACE(persistent ? "persistent" : "not persistent");
    NewWorld();
    store().DeleteAll();
    store().SetInt(KelGmPlayerProgress::GameStartKey, 1);
    StartClient(persistent);
    tracker().StartProgress();
    Run(3);
    if (persistent) tracker().PauseAllProgresses();  // the running step is on disk
    tracker().ResumeAllProgresses();
    engine::storage::WriteBatch batch;
    tracker().StopProgress(1, batch);
    // In memory the step stops at once; only the store and the backend wait for the commit.
    EXPECT_FALSE(tracker().RunningSteps().ContainsKey("L001"));
    EXPECT_TRUE(Stored().empty());
    EXPECT_EQ(store().GetInt(KelGmPlayerProgress::ProgressLevel, 1), 1);
    if (persistent) {
      // The running state on disk is still the one from the pause, with count 0 and 3 s, because
      // its rewrite sits in the batch too.
      EXPECT_EQ(Stored(KelGmPlayerProgress::NonFinalizedPlayerProgressKey), (std::vector<Step>{{"L001", 0, 3, 0}}));
    }
    Run(0.5);
    EXPECT_TRUE(ProgressCalls().empty());

    // The commit makes the finished step and the new level visible together, and its callback
    // starts the send that is checked below.
    EXPECT_TRUE(engine::storage::DefaultStores::Current()->Commit(batch));
    EXPECT_EQ(Stored(), (std::vector<Step>{{"L001", 1, 3, 1}}));
    EXPECT_EQ(store().GetInt(KelGmPlayerProgress::ProgressLevel, 1), 2);
    if (persistent) {
      EXPECT_TRUE(Stored(KelGmPlayerProgress::NonFinalizedPlayerProgressKey).empty());
    }
    Run(0.2);
    auto calls = ProgressCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Sent(calls[0]), (std::vector<Step>{{"L001", 1, 3, 1}}));
  }
}

TEST_F(PlayerProgressTest, TrackingOffDeletesEverything) {
  store().SetInt(KelGmPlayerProgress::GameStartKey, 1);
  KelGm::Create(KelGmGameSettings());
  KelvoUtils::InternetConnectionController::Initialize();
  KelGm::Initialize(std::make_shared<KelGmConfig>(7, "key"));
  tracker().StartProgress(1);
  Run(1);
  tracker().StopProgress(1, 0);
  // The step was finished before the handshake, so it is on disk with a send armed. This answer
  // fires that send, which finds tracking off and deletes everything instead of posting.
  http().Answer(0, 200, R"({"ServerReturnCode":0,"playerId":42,"gameSettings":"{\"trackProgress\":false}"})");
  Run(0.5);
  EXPECT_TRUE(ProgressCalls().empty());
  EXPECT_FALSE(store().HasKey(KelGmPlayerProgress::PlayerProgressKey));
  EXPECT_TRUE(log_.Contains("Player Progress is disabled in GM. Please enable it."));
}

TEST_F(PlayerProgressTest, WrongCallsLogAndChangeNothing) {
  StartClient();
  // A single argument is a status, and 3 is outside 0 to 2, so the call is refused before any step
  // is looked up.
  tracker().StopProgress(3);
  EXPECT_TRUE(log_.Contains("- 2: Player failed the level, but still increase the player's level in GM."));
  tracker().StopProgress(0, 1);
  EXPECT_TRUE(log_.Contains("Level can NOT be lower than 1!"));
  tracker().StopProgress("L009", 1);
  EXPECT_TRUE(log_.Contains("[KelGm] [StopProgress]: Player progress with key L009 does NOT exist!"));
  tracker().StartProgress("GameStart");
  EXPECT_TRUE(log_.Contains("Same progress with key: GameStartis ALREADY being tracked!"));
  // "GameStart", started with the client, is still the only running step: neither the refused
  // stops nor the repeated start changed the dictionary.
  EXPECT_EQ(tracker().RunningSteps().Count(), 1u);
  EXPECT_TRUE(ProgressCalls().empty());
}

}  // namespace
}  // namespace KelvoGM
