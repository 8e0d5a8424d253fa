/*
 * Drives a fake transport through a World's frames and checks what callers of HttpService rely on.
 * Each test posts through the service, then answers, fails, cancels or ignores the request by its
 * index in calls(), and steps the world so that the poll raises the completion. Frame numbers and
 * step lengths are chosen so that the expected frame can be counted by hand. Nothing reaches a
 * network.
 */
#include "engine/net/fake_http_transport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/world.h"

namespace engine::net {
namespace {

constexpr const char* kUrl = "https://gm.test/tracker/initialize";

// Notes the frame in which Update ran, so a completion can be placed before or after it.
struct FrameProbe : Component {
  std::vector<std::uint64_t> updates;
  void Update() override { updates.push_back(world().time().frameCount); }
};

// Member order matters: the world must exist before the fake is installed in it. The world's
// service owns the fake, so the fixture holds only references. Posting through http takes the same
// route as game code, while fake is the test's side of the same transport.
class FakeHttpTransportTest : public ::testing::Test {
 protected:
  World world;
  FakeHttpTransport& fake = FakeHttpTransport::Install(world);
  HttpTransport& http = world.GetService<HttpService>();
  LogCapture logs;
};

TEST_F(FakeHttpTransportTest, RecordsEachRequestAsPostedAndReportsTheAnswerInTheNextPoll) {
  // One frame runs first so that the post lands in frame 1, which a frame field left at its
  // default of 0 could not match.
  world.Step(0.1);
  FormFields form;
  form.Add("clientApiVersion", "1.2").Add("secretKey", "k").Add("gameId", "7").Add("a", "1").Add("a", "2");
  auto req = http.Post({.url = kUrl, .form = form, .timeoutSeconds = 5, .chunkedTransfer = false,
                        .useExpectContinue = false, .maxBodyBytes = 1024});
  std::vector<std::uint64_t> completedIn;
  // The handler only notes the frame here, so the list shows both when the completion came and how
  // often.
  req->onCompleted.Add([&](const HttpRequest& r) {
    completedIn.push_back(world.time().frameCount);
    EXPECT_EQ(r.body(), "{\"ServerReturnCode\":0}");
  });

  ASSERT_EQ(fake.calls().size(), 1u);
  const FakeHttpTransport::Call& call = fake.calls()[0];
  EXPECT_EQ(call.url, kUrl);
  EXPECT_EQ(call.form.fields(), form.fields());  // order and duplicates as added
  EXPECT_EQ(call.timeoutSeconds, 5);
  EXPECT_EQ(call.effectiveTimeout, 5);
  EXPECT_FALSE(call.chunkedTransfer);
  EXPECT_FALSE(call.useExpectContinue);
  EXPECT_EQ(call.maxBodyBytes, 1024u);
  EXPECT_EQ(call.frame, 1u);
  EXPECT_EQ(call.request, req);
  EXPECT_EQ(fake.Waiting(), std::vector<std::size_t>{0});

  // Answer finishes the request at once, so Done() is already true, but the handler has to wait
  // for the poll of frame 2.
  EXPECT_TRUE(fake.Answer(0, 200, "{\"ServerReturnCode\":0}"));
  EXPECT_TRUE(req->Done());
  EXPECT_TRUE(completedIn.empty()) << "never raised from inside Answer";
  EXPECT_FALSE(fake.Answer(0, 500)) << "a request is answered once";

  FrameProbe* probe = world.CreateObject("probe")->AddComponent<FrameProbe>();
  world.Step(0.1);
  EXPECT_EQ(completedIn, std::vector<std::uint64_t>{2});
  ASSERT_EQ(probe->updates.size(), 1u);  // the poll ran in the platform events, before Update
  EXPECT_EQ(req->responseCode(), 200);
  EXPECT_EQ(req->errorKind(), HttpError::None);
  // Three more frames would expose a completion raised twice.
  world.RunFrames(3, 0.1);
  EXPECT_EQ(completedIn.size(), 1u);
  EXPECT_EQ(http.activeCount(), 0u);
}

// Each case runs to one frame before the limit, then steps once more. With 5 s asked and 0.5 s
// frames, 9 frames make 4.5 s and the request still waits; the 10th makes 5 s and ends it.
TEST_F(FakeHttpTransportTest, UnansweredRequestsTimeOutOnTheUnscaledClock) {
  struct Case {
    const char* name;
    double asked;
    double timeScale;
    int framesToTimeout;  // of 0.5 s each
  };
  const Case cases[] = {
      {"own time-out", 5, 1, 10},
      {"own time-out, game paused", 5, 0, 10},
      {"none asked: the default limit", 0, 1, static_cast<int>(HttpLimits{}.timeoutSeconds / 0.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A scale of 0 stops scaled time, yet the paused case expects the same 10 frames as the
    // running one. Each case sets its own scale, because the world is shared by the whole loop.
    world.SetTimeScale(c.timeScale);
    auto req = http.Post({.url = kUrl, .timeoutSeconds = c.asked});
    int raised = 0;
    req->onCompleted.Add([&](const HttpRequest&) { ++raised; });
    world.RunFrames(c.framesToTimeout - 1, 0.5);
    EXPECT_FALSE(req->Done()) << "one frame early";
    world.Step(0.5);
    ASSERT_TRUE(req->Done());
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(req->errorKind(), HttpError::Timeout);
    EXPECT_EQ(req->responseCode(), 0);
    EXPECT_FALSE(req->error().empty());
    // The calls of earlier cases stay in the list, so the newest request is the last index, not 0.
    EXPECT_FALSE(fake.Answer(fake.calls().size() - 1, 200, "late")) << "too late to answer";
  }
}

// Three ways to end without a usable answer must look alike to the caller: one completion, status
// 0, an empty body and an error text. Only the error kind differs.
TEST_F(FakeHttpTransportTest, FailuresRefusalsAndOversizedAnswersReportStatusZero) {
  struct Case {
    const char* name;
    std::string url;
    std::size_t maxBodyBytes;
    std::function<void(std::size_t)> act;
    HttpError expected;
  };
  // 5000 bytes is over the 4096 limit of the third case and exactly fills the raised limit used
  // after the loop.
  const std::string big(5000, 'x');
  const Case cases[] = {
      {"transport failure", kUrl, 0, [&](std::size_t i) { fake.Fail(i, HttpError::Connect); }, HttpError::Connect},
      {"plain http to a public host", "http://gm.test/initialize", 0, [](std::size_t) {}, HttpError::Refused},
      {"answer over the limit", kUrl, 4096, [&](std::size_t i) { fake.Answer(i, 200, big); }, HttpError::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto req = http.Post({.url = c.url, .timeoutSeconds = 5, .maxBodyBytes = c.maxBodyBytes});
    // The request is ended before the handler is attached. That works because the completion is
    // held back until the next poll.
    c.act(fake.calls().size() - 1);
    int raised = 0;
    req->onCompleted.Add([&](const HttpRequest&) { ++raised; });
    world.Step(0.1);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(req->errorKind(), c.expected) << req->error();
    EXPECT_EQ(req->responseCode(), 0);
    EXPECT_EQ(req->body(), "");
    EXPECT_FALSE(req->error().empty());
  }
  // The same answer within a raised limit arrives whole.
  auto req = http.Post({.url = kUrl, .maxBodyBytes = big.size()});
  // The body is exactly as long as the limit, which shows that the limit itself is still allowed.
  fake.Answer(fake.calls().size() - 1, 200, big);
  world.Step(0.1);
  EXPECT_EQ(req->body(), big);
}

TEST_F(FakeHttpTransportTest, ResponderAnswersAsPostedAndCancelSilencesARequest) {
  // The responder runs inside Post, so both /ok requests are finished before Post returns, while
  // /held stays open.
  fake.onPost = [](FakeHttpTransport& f, std::size_t i) {
    if (f.calls()[i].url.ends_with("/ok")) f.Answer(i, 200, "fine");
  };
  auto ok = http.Post({.url = "https://gm.test/ok"});
  auto held = http.Post({.url = "https://gm.test/held"});
  auto cancelled = http.Post({.url = "https://gm.test/ok"});
  int raised = 0;
  // The list holds pointers to the three shared pointers, so looping over it copies none of them.
  for (auto* r : {&ok, &held, &cancelled}) (*r)->onCompleted.Add([&](const HttpRequest&) { ++raised; });
  cancelled->Cancel();  // answered already, not yet reported: its completion is dropped
  held->Cancel();
  EXPECT_TRUE(held->Cancelled());
  EXPECT_FALSE(fake.Answer(1, 200));
  world.Step(0.1);
  // Only the first request reports: the second was cancelled while open, the third after its
  // answer but before the poll.
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(ok->body(), "fine");
  EXPECT_EQ(http.activeCount(), 0u);
}

TEST_F(FakeHttpTransportTest, ReplacingTheTransportCancelsWhatTheOldOneRan) {
  auto req = http.Post({.url = kUrl});
  int raised = 0;
  req->onCompleted.Add([&](const HttpRequest&) { ++raised; });
  // The service drops the first fake here, so the fixture's fake must not be used from now on.
  // http stays valid because it refers to the service, not to the transport.
  FakeHttpTransport& second = FakeHttpTransport::Install(world);
  EXPECT_TRUE(req->Cancelled());
  auto next = http.Post({.url = kUrl});
  EXPECT_EQ(second.calls().size(), 1u);
  world.RunFrames(5, 0.1);
  EXPECT_EQ(raised, 0);
  EXPECT_FALSE(next->Done());
}

// The coroutine keeps its reference parameters across the wait, so whatever they refer to must
// outlive the routine. out is set before the yield, which lets the test read the request
// afterwards.
Routine PostAndWait(HttpTransport& http, std::shared_ptr<HttpRequest>& out, std::uint64_t& resumedIn, World& world) {
  out = http.Post({.url = kUrl, .timeoutSeconds = 2});
  co_yield std::make_shared<WaitForRequest>(out);
  resumedIn = world.time().frameCount;
}

TEST_F(FakeHttpTransportTest, RoutineWaitingOnTheWorldServiceResumesInTheFrameOfTheAnswer) {
  // The component is here only to own the routine; its frame notes are not used.
  Component* host = world.CreateObject("host")->AddComponent<FrameProbe>();
  std::shared_ptr<HttpRequest> req;
  // 0 stands for "not resumed yet", since the routine can only resume after frames have run.
  std::uint64_t resumedIn = 0;
  host->StartRoutine(PostAndWait(http, req, resumedIn, world));
  // Three frames of 0.25 s make 0.75 s, well inside the 2 s time-out, so only the answer can wake
  // the routine, in frame 4.
  world.RunFrames(3, 0.25);
  EXPECT_EQ(resumedIn, 0u);
  fake.Answer(0, 503, "busy");
  world.Step(0.25);
  EXPECT_EQ(resumedIn, 4u);
  EXPECT_EQ(req->responseCode(), 503);
}

}  // namespace
}  // namespace engine::net
