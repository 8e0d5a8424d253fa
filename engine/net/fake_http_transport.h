#pragma once
// A transport for unit tests: no sockets, every request recorded as the code under test made it,
// and answered by the test. It keeps the rules of the real client (http_transport.h): completions
// are raised from its poll in the platform-events phase of a frame, time-outs run on the world's
// unscaled clock, an answer over the body limit fails, and the same URLs are refused.
//
//   World world;
//   FakeHttpTransport& http = FakeHttpTransport::Install(world);  // the world's HttpService now
//   StartCodeThatPosts(world);                                     // posts through HttpService
//   ASSERT_EQ(http.calls().size(), 1u);
//   EXPECT_EQ(http.calls()[0].form.fields()[0], (FormField{"clientApiVersion", "1.2"}));
//   EXPECT_EQ(http.calls()[0].timeoutSeconds, 5);
//   http.Answer(0, 200, R"({"ServerReturnCode":0})");   // reported in the next frame's poll
//   world.Step(0.1);
//   // ... or leave it unanswered: world.RunFor(5, 0.1) ends it with HttpError::Timeout in the
//   // first frame at which 5 s of real time have passed since the frame that posted it.
//
// A responder (onPost) can answer each request as it is posted, for code that posts many.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/http_transport.h"

namespace engine::net {

class FakeHttpTransport : public HttpTransport {
 public:
  // One request as it was posted.
  struct Call {
    std::string url;
    FormFields form;              // in the order the fields were added
    double timeoutSeconds = 0;    // as the caller asked (0: none asked)
    double effectiveTimeout = 0;  // what applies: the caller's, or the transport's default
    bool chunkedTransfer = false;
    bool useExpectContinue = true;
    std::size_t maxBodyBytes = 0;  // the limit that applies, bytes
    std::uint64_t frame = 0;       // world frame in which it was posted
    double postedAt = 0;           // world unscaled time of that frame, seconds
    std::shared_ptr<HttpRequest> request;
  };

  // A fake polled by `world` in its platform-events phase, timing out on its unscaled clock.
  explicit FakeHttpTransport(World& world, const HttpLimits& limits = {});
  ~FakeHttpTransport() override;
  FakeHttpTransport(const FakeHttpTransport&) = delete;
  FakeHttpTransport& operator=(const FakeHttpTransport&) = delete;

  // Makes a fake the transport of `world`'s HttpService and returns it (owned by the service).
  static FakeHttpTransport& Install(World& world, const HttpLimits& limits = {});

  std::shared_ptr<HttpRequest> Post(const HttpRequestDef& def) override;
  void CancelAll() override;
  std::size_t activeCount() const override;

  // Every request posted so far, in order, kept after it finished.
  const std::vector<Call>& calls() const { return calls_; }
  // Indexes into calls() of the requests still waiting for an answer.
  std::vector<std::size_t> Waiting() const;
  // Answers call `index` with a status and body; reported at the next poll. False when it has
  // already finished (answered, failed, timed out or cancelled).
  bool Answer(std::size_t index, std::int64_t status, std::string body = "");
  // Ends call `index` with a transport failure (status 0, empty body); reported at the next poll.
  bool Fail(std::size_t index, HttpError kind, std::string text = "");
  // Raises the completions due and ends requests whose time-out has run out (the world does this
  // each frame; tests rarely need it).
  void Poll();

  // Called for each request as it is posted, with its index; it may Answer or Fail it at once.
  std::function<void(FakeHttpTransport&, std::size_t index)> onPost;

 private:
  void Abort(HttpRequest& request) override;

  World& world_;
  HttpLimits limits_;
  std::vector<Call> calls_;
  std::vector<std::size_t> open_;    // posted, not finished
  std::vector<std::size_t> due_;     // finished, completion not yet raised
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  EventToken pollToken_ = 0;
};

}  // namespace engine::net
