#pragma once
// The real HTTP transport: form POSTs run on libcurl's multi interface and are advanced by Poll(),
// once per frame, so nothing here ever blocks the frame. Components reach it through the world's
// HttpService (http_transport.h), which tests can point at a fake instead.
//
// Rules worth knowing, beside those of every transport (http_transport.h):
// - TLS peer and host-name verification is always on. Plain http:// is accepted only for loopback
//   hosts (127.0.0.0/8, ::1, localhost); any other http:// request, and any other scheme, is
//   refused without touching the network: it is Done at once and reports HttpError::Refused.
// - An answer must end its headers: a connection closed before the blank line after them is a
//   transport failure, whatever status line had arrived.
// - A body beyond the request's limit (HttpLimits) stops the transfer at once: HttpError::TooLarge.
// - A request is sent once: each POST opens its own connection and closes it afterwards, so a
//   connection that drops without an answer is a transport failure, never a silent resend.
// - Destroying the client cancels what is running.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/net/http_transport.h"

namespace engine::net {

// Settings of one client; they apply to requests started after they are set.
struct HttpClientDef {
  // PEM file of extra certificates to trust in addition to the system's (empty: system only).
  std::string extraCaBundleFile{};
  // Time-out and body limit of requests that set none of their own.
  HttpLimits limits{};
};

// True when the host of `url` is a loopback address (127.0.0.0/8, ::1, localhost).
bool IsLoopbackUrl(const std::string& url);

// Why `url` may not be sent ("" when it may); `normalized` receives the URL to connect to.
std::string RefusalReason(const std::string& url, std::string* normalized = nullptr, bool* plainHttp = nullptr);

class HttpClient : public HttpTransport {
 public:
  // A client polled by whoever owns it.
  explicit HttpClient(const HttpClientDef& def = {});
  // A client polled by the world in its platform-events phase; it must not outlive that world.
  explicit HttpClient(World& world, const HttpClientDef& def = {});
  ~HttpClient() override;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  std::shared_ptr<HttpRequest> Post(const HttpRequestDef& def) override;
  // Advances every transfer without blocking and raises onCompleted for those that finished.
  void Poll();
  void CancelAll() override;
  std::size_t activeCount() const override { return active_.size() + pending_.size(); }

  const HttpClientDef& def() const { return def_; }
  // Replaces the settings for requests started from now on.
  void SetDef(const HttpClientDef& def);

 private:
  struct Multi;

  void Abort(HttpRequest& request) override;  // detaches a running transfer, marking it cancelled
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

}  // namespace engine::net
