#pragma once
// What code that talks HTTP sees: a request def, the request it gets back, and the transport that
// runs it. The world's HttpService is the transport to use from components; it runs the real
// client (http_client.h) unless a test has put a FakeHttpTransport (fake_http_transport.h) in its
// place, so the same code runs over sockets in the game and frame by frame in unit tests.
//
//   HttpTransport& http = world.GetService<engine::net::HttpService>();
//   auto req = http.Post({.url = base + "/initialize", .form = fields, .timeoutSeconds = 5});
//   co_yield std::make_shared<engine::net::WaitForRequest>(req);
//   if (req->responseCode() == 200) Use(req->body());
//
// Rules every transport keeps:
// - Completion handlers (onCompleted) run only from the transport's poll in the platform-events
//   phase of a frame, never from inside Post() or Cancel().
// - A transport failure (time-out, no connection, TLS rejection, cut answer, answer over the size
//   limit, cancel) reports status 0, an error text and an empty body, even if a status line or
//   part of a body had arrived.
// - Every request has a time-out: its own, or the transport's default when it sets none.
// - A cancelled request never raises onCompleted.
// - A request is sent at most once: a transport never repeats one by itself, whatever happened to
//   the connection; only the caller's own retry sends it again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/event.h"
#include "engine/core/routine.h"
#include "engine/core/world.h"
#include "engine/net/form_fields.h"

namespace engine::net {

// Why a request failed; None for any HTTP answer, whatever its status code.
enum class HttpError {
  None,
  Refused,    // not sent: scheme or host not allowed, or a malformed URL
  Cancelled,  // stopped by Cancel() or by the transport going away
  Timeout,    // the request's time-out ran out
  Connect,    // host not resolved or connection not accepted
  Tls,        // TLS handshake failed, including certificate or host-name rejection
  TooLarge,   // the answer's body was larger than the request's limit
  Transport,  // any other failure while sending or receiving, including an answer cut short
};

// Limits a transport applies to a request that sets none of its own. An answer can be large
// only where a caller asks for it, and nothing waits for ever.
struct HttpLimits {
  double timeoutSeconds = 60;             // whole request, seconds
  std::size_t maxBodyBytes = 4u << 20;    // answer body, bytes (4 MiB)
};

// One POST request; change the fields you need and keep the defaults for the rest.
struct HttpRequestDef {
  std::string url{};
  FormFields form{};            // sent as application/x-www-form-urlencoded (empty body if none)
  double timeoutSeconds = 0;    // limit on the whole request, seconds; 0 or less: the transport's default
  bool chunkedTransfer = false; // send the body with Transfer-Encoding: chunked (HTTP/1.1)
  bool useExpectContinue = true;  // false: never wait for a 100-continue answer before the body
  std::size_t maxBodyBytes = 0;   // largest answer body accepted, bytes; 0: the transport's limit
};

class HttpTransport;

// A request in flight or finished. Shared by the caller and the transport while it runs; dropping
// the caller's reference does not stop it.
class HttpRequest {
 public:
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // True once the request has an answer, has failed, was refused or was cancelled.
  bool Done() const { return done_; }
  // True when Cancel() (or the transport's destruction) stopped it before it finished.
  bool Cancelled() const { return error_ == HttpError::Cancelled; }
  // HTTP status of the answer (64-bit); 0 until done and after any transport failure.
  std::int64_t responseCode() const { return responseCode_; }
  // What went wrong, as text for logs; empty when an HTTP answer arrived.
  const std::string& error() const { return errorText_; }
  // What went wrong, as a kind to branch on.
  HttpError errorKind() const { return error_; }
  // The answer's body; empty after a transport failure.
  const std::string& body() const { return body_; }
  const std::string& url() const { return url_; }
  // Stops the request if it is still running; onCompleted will not be raised for it afterwards.
  void Cancel();

  // Raised once on the main thread from the transport's poll when the request finishes.
  Event<const HttpRequest&> onCompleted;

  struct Transfer;  // the real client's state of a running transfer; opaque elsewhere

 private:
  friend class HttpTransport;
  friend class HttpClient;
  explicit HttpRequest(std::string url);

  std::string url_;
  bool done_ = false;
  bool notified_ = false;
  std::int64_t responseCode_ = 0;
  HttpError error_ = HttpError::None;
  std::string errorText_;
  std::string body_;
  HttpTransport* owner_ = nullptr;  // set while a transport still runs it
  std::unique_ptr<Transfer> transfer_;
};

// Runs POST requests. Implementations: HttpClient (libcurl), FakeHttpTransport (tests), and
// HttpService, the world's front that forwards to one of them.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Starts a POST of the def's form to its URL; never blocks. A refused request is Done at once.
  virtual std::shared_ptr<HttpRequest> Post(const HttpRequestDef& def) = 0;
  // Cancels every request that has not finished.
  virtual void CancelAll() = 0;
  // Requests started and not yet finished (or finished and not yet reported).
  virtual std::size_t activeCount() const = 0;

 protected:
  // For implementations: a new request for `url`, owned by `owner` until it finishes (null: none).
  static std::shared_ptr<HttpRequest> NewRequest(std::string url, HttpTransport* owner);
  // For implementations: ends `request` with an HTTP answer.
  static void Answer(HttpRequest& request, std::int64_t status, std::string body);
  // For implementations: ends `request` with a transport failure (status 0, empty body).
  static void Fail(HttpRequest& request, HttpError kind, std::string text);
  // For implementations: raises onCompleted unless it was raised already or the request was
  // cancelled; false when it was not raised.
  static bool Notify(HttpRequest& request);
  // For implementations: marks `request` as no longer run by any transport.
  static void Release(HttpRequest& request) { request.owner_ = nullptr; }
  // For implementations: the body buffer a running request fills.
  static std::string& BodyOf(HttpRequest& request) { return request.body_; }

 private:
  friend class HttpRequest;
  // Stops a running request this transport owns; called from HttpRequest::Cancel().
  virtual void Abort(HttpRequest& request) = 0;
};

// The world's HTTP transport: the real client, polled in the platform-events phase, unless a
// test put another transport in its place with SetTransport (see FakeHttpTransport::Install).
class HttpService : public WorldService, public HttpTransport {
 public:
  explicit HttpService(World& world);
  ~HttpService() override;

  std::shared_ptr<HttpRequest> Post(const HttpRequestDef& def) override;
  void CancelAll() override;
  std::size_t activeCount() const override;

  // Puts `transport` in place of the current one, whose unfinished requests are cancelled.
  void SetTransport(std::unique_ptr<HttpTransport> transport);
  // The transport requests go to (made on first use: an HttpClient polled by this world).
  HttpTransport& transport();
  World& world() const { return world_; }

 private:
  void Abort(HttpRequest&) override {}  // requests belong to the inner transport

  World& world_;
  std::unique_ptr<HttpTransport> transport_;
};

// A routine wait that ends once the request is Done (answered, failed, refused or cancelled).
class WaitForRequest : public CustomYieldInstruction {
 public:
  explicit WaitForRequest(std::shared_ptr<HttpRequest> request) : request_(std::move(request)) {}
  bool keepWaiting() override { return request_ && !request_->Done(); }

 private:
  std::shared_ptr<HttpRequest> request_;
};

}  // namespace engine::net
