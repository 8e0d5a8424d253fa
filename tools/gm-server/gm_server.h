#pragma once
// The development backend: answers the game client's ten endpoints as POSTs of URL-encoded forms
// under a base path ("/tracker/initialize", ...), and stores what it receives.
//
// Connections, heads and bodies are read under the limits of http_front.h (bodies up to 1 MiB,
// as decoded); the fields come from the URL-encoded body only.
//
// Every request first passes the common frame: "clientApiVersion" must be "1.2", "gameId" a
// configured game and "secretKey" that game's key (compared in constant time). Answers are HTTP
// 200 with a JSON object whose "ServerReturnCode" is 0 on success or one of the codes below; a
// store failure answers -1, the code the client retries on.
//
// For tests, the next N requests of an endpoint can be made to fail (connection closed before
// the answer is complete, HTTP 500, "ServerReturnCode" -1, or a cut-off JSON body) or to be
// answered late.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/gm-server/http_front.h"
#include "tools/gm-server/server_config.h"
#include "tools/gm-server/server_store.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace gmserver {

// Values of "ServerReturnCode".
namespace ReturnCode {
constexpr int Success = 0;
constexpr int TryAgain = -1;           // the server could not store the data; send it again later
constexpr int MalformedForm = 1;       // a field is missing, repeated or not of its type
constexpr int UnsupportedApiVersion = 2;
constexpr int UnknownGame = 3;
constexpr int WrongSecretKey = 4;
constexpr int UnknownPlayer = 5;
}  // namespace ReturnCode

enum class FaultMode {
  Close,        // the connection closes after the headers, before the promised body
  Http500,      // HTTP 500 with a JSON body
  ReturnCodeMinusOne,  // HTTP 200, "ServerReturnCode" -1
  Malformed,    // HTTP 200 with a cut-off JSON text
  Delay,        // answered normally after a delay
};

// Parses "close", "http500", "code-1", "malformed" or "delay"; false for anything else.
bool ParseFaultMode(const std::string& text, FaultMode& mode);

// Defaults of one server; change the fields you need.
struct GmServerDef {
  std::string host = "127.0.0.1";  // plain HTTP only when every address it names is loopback
  int port = 8787;               // 0: any free port
  bool anyPortIfBusy = false;    // fall back to a free port when `port` is taken
  std::string basePath = "/tracker";
  std::string tlsCertFile{};     // both set: HTTPS
  std::string tlsKeyFile{};
  bool testControl = false;      // answer POST <base>/_test/fault (endpoint, mode, count, delayMs)
  bool logRequests = true;       // one line per request on stdout (never the key)
  ConnectionLimits limits{};
  std::string adminToken{};      // the dashboard's token (admin_token.h); empty: no dashboard
  std::vector<std::string> levelTemplates{};  // the game's level templates, for the dashboard
};

class Dashboard;

class GmServer {
 public:
  // Decoded form fields, by name; a name may repeat.
  using Form = std::multimap<std::string, std::string>;

  GmServer(ServerConfig config, std::shared_ptr<ServerStore> store, GmServerDef def = {});
  ~GmServer();
  GmServer(const GmServer&) = delete;
  GmServer& operator=(const GmServer&) = delete;

  // The ten endpoint names the server answers.
  static const std::vector<std::string>& Endpoints();

  // Binds the listening socket; false with a reason. port() is valid afterwards.
  bool Bind(std::string& error);
  // Serves until Stop(); call after Bind.
  void Serve();
  // Bind, then serve on a thread of its own; false with a reason.
  bool Start(std::string& error);
  // Stops serving and joins the thread Start made; safe to call twice.
  void Stop();
  int port() const { return port_; }
  // "http://127.0.0.1:PORT/tracker" (or https), the client's base address.
  std::string BaseUrl() const;
  // "http://127.0.0.1:PORT/dashboard" (or https).
  std::string DashboardUrl() const;

  // The next `count` requests of `endpoint` get `mode` (Delay: answered after `delayMs`).
  void InjectFault(const std::string& endpoint, FaultMode mode, int count, int delayMs = 0);
  // Requests received for `endpoint` since the start, faulted ones included.
  int RequestCount(const std::string& endpoint) const;
  ServerStore& store() { return *store_; }

 private:
  struct Frame;
  class Dispatcher;
  std::string AnswerRequest(const FrontRequest& request, bool& close);
  void Route(const std::string& endpoint, const httplib::Request& req, const Form& form, httplib::Response& res);
  void HandleTestControl(const Form& form, httplib::Response& res);
  bool TakeFault(const std::string& endpoint, FaultMode& mode, int& delayMs);

  ServerConfig config_;
  std::shared_ptr<ServerStore> store_;
  GmServerDef def_;
  std::unique_ptr<Dispatcher> http_;
  std::unique_ptr<Dashboard> dashboard_;
  std::unique_ptr<HttpFront> front_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<std::pair<FaultMode, int>>> faults_;
  std::map<std::string, int> counts_;
};

}  // namespace gmserver
