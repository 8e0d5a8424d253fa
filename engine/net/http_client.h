#pragma once
// HTTP client for the main thread: form POSTs run on libcurl's multi interface and are advanced
// by Poll(), once per frame, so nothing here ever blocks the frame.
//
//   auto& http = world.GetService<engine::net::HttpClient>();   // polled in platform events
//   auto req = http.Post({.url = "https://example.org/api", .form = fields, .timeoutSeconds = 5});
//   co_yield std::make_shared<engine::net::WaitForRequest>(req);
//   if (req->responseCode() == 200) Use(req->body());
//
// Rules worth knowing:
// - Completion handlers (onCompleted) run only from Poll(), never from inside Post() or Cancel().
// - TLS peer and host-name verification is always on. Plain http:// is accepted only for loopback
//   hosts (127.0.0.0/8, ::1, localhost); any other http:// request, and any other scheme, is
//   refused without touching the network: it is Done at once and reports HttpError::Refused.
// - A transport failure (time-out, no connection, TLS rejection, cancel) reports status 0, an
//   error text and an empty body, even if a status line or part of a body had arrived.
// - A cancelled request never raises onCompleted. Destroying the client cancels what is running.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/routine.h"
#include "engine/core/world.h"
#include "engine/net/form_fields.h"

namespace engine::net {

// Why a request failed; None for any HTTP answer, whatever its status code.
enum class HttpError {
  None,
  Refused,    // not sent: scheme or host not allowed, or a malformed URL
  Cancelled,  // stopped by Cancel() or by the client going away
  Timeout,    // the per-request time-out ran out
  Connect,    // host not resolved or connection not accepted
  Tls,        // TLS handshake failed, including certificate or host-name rejection
  Transport,  // any other failure while sending or receiving
};

// One POST request; change the fields you need and keep the defaults for the rest.
struct HttpRequestDef {
  std::string url{};
  FormFields form{};            // sent as application/x-www-form-urlencoded (empty body if none)
  double timeoutSeconds = 0;    // limit on the whole request, seconds; 0 or less: no limit
  bool chunkedTransfer = false; // send the body with Transfer-Encoding: chunked (HTTP/1.1)
  bool useExpectContinue = true;  // false: never wait for a 100-continue answer before the body
};

// Settings of one client; they apply to requests started after they are set.
struct HttpClientDef {
  // PEM file of extra certificates to trust in addition to the system's (empty: system only).
  std::string extraCaBundleFile{};
};

class HttpClient;

// A request in flight or finished. Shared by the caller and the client while it runs; dropping
// the caller's reference does not stop it.
class HttpRequest {
 public:
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // True once the request has an answer, has failed, was refused or was cancelled.
  bool Done() const { return done_; }
  // True when Cancel() (or the client's destruction) stopped it before it finished.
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

  // Raised once on the main thread from HttpClient::Poll() when the request finishes.
  Event<const HttpRequest&> onCompleted;

 private:
  friend class HttpClient;
  struct Transfer;
  explicit HttpRequest(std::string url);

  std::string url_;
  bool done_ = false;
  bool notified_ = false;
  std::int64_t responseCode_ = 0;
  HttpError error_ = HttpError::None;
  std::string errorText_;
  std::string body_;
  HttpClient* client_ = nullptr;  // set while the client still owns a transfer for it
  std::unique_ptr<Transfer> transfer_;
};

class HttpClient : public WorldService {
 public:
  // A client polled by whoever owns it.
  explicit HttpClient(const HttpClientDef& def = {});
  // A client polled by the world in its platform-events phase (this is the service form); it
  // must not outlive that world.
  explicit HttpClient(World& world);
  HttpClient(World& world, const HttpClientDef& def);
  ~HttpClient() override;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts a POST of the def's form to its URL; never blocks. A refused request is Done at once.
  std::shared_ptr<HttpRequest> Post(const HttpRequestDef& def);
  // Advances every transfer without blocking and raises onCompleted for those that finished.
  void Poll();
  // Cancels every request that has not finished.
  void CancelAll();
  // Requests started and not yet finished (or finished and not yet reported by Poll).
  std::size_t activeCount() const { return active_.size() + pending_.size(); }

  const HttpClientDef& def() const { return def_; }
  // Replaces the settings for requests started from now on.
  void SetDef(const HttpClientDef& def);

 private:
  friend class HttpRequest;
  struct Multi;

  void Abort(HttpRequest& request);  // detaches a running transfer, marking it cancelled
  void Refuse(const std::shared_ptr<HttpRequest>& request, std::string why);

  HttpClientDef def_;
  std::shared_ptr<const std::string> caBundle_;  // system certificates plus the extra ones
  std::unique_ptr<Multi> multi_;
  std::vector<std::shared_ptr<HttpRequest>> active_;   // transfers owned by the multi handle
  std::vector<std::shared_ptr<HttpRequest>> pending_;  // done, onCompleted not yet raised
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool polling_ = false;
  World* world_ = nullptr;
  EventToken pollToken_ = 0;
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
