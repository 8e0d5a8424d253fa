/*
 * Answers the game client's form posts, a health check and, with an admin token, the dashboard.
 * HttpFront hands over a whole request as text; AnswerRequest runs it through the HTTP library by
 * way of a MemoryStream and returns the answer as text. Tracker posts pass through ReadForm to
 * Route, which applies a queued fault, checks the common fields, stores the data and answers; its
 * refusals are HTTP 200 with a ServerReturnCode. Queued faults and request counts are shared
 * between requests under mutex_. Bind must succeed before Serve; Start does both, with Serve on a
 * thread that Stop joins.
 */
#include "tools/gm-server/gm_server.h"

#include <httplib.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "tools/gm-server/admin_token.h"
#include "tools/gm-server/dashboard.h"

namespace gmserver {

namespace {

using nlohmann::json;
using Form = GmServer::Form;

// Compared as text, so "1.20" is another version and is refused.
constexpr const char* kApiVersion = "1.2";

// A field sent exactly once; a missing or repeated field is nullopt.
std::optional<std::string> Field(const Form& form, const char* name) {
  // A repeated field is refused instead of taking the first value, because nothing tells which one
  // was meant. An empty value does pass, as "", so callers that need content test for it
  // themselves.
  if (form.count(name) != 1) return std::nullopt;
  return form.find(name)->second;
}

// A decimal integer field inside [min, max], the whole text.
std::optional<std::int64_t> IntField(const Form& form, const char* name,
                                     std::int64_t min = std::numeric_limits<std::int32_t>::min(),
                                     std::int64_t max = std::numeric_limits<std::int32_t>::max()) {
  // The default bounds are those of a 32-bit integer, which is why callers may cast the result to
  // std::int32_t without a check of their own.
  std::optional<std::string> text = Field(form, name);
  if (!text || text->empty()) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
  // from_chars stops at the first character that does not fit, so "12x" parses as 12 with `end` at
  // the x and is refused here. A leading space or plus sign, or a number beyond 64 bits, sets ec.
  if (ec != std::errc() || end != text->data() + text->size() || v < min || v > max) return std::nullopt;
  return v;
}

// Takes 0 or 1 only. "true" or 2 gives nullopt, so a caller can tell a bad field from a false one.
std::optional<bool> BoolField(const Form& form, const char* name) {
  std::optional<std::int64_t> v = IntField(form, name, 0, 1);
  if (!v) return std::nullopt;
  return *v == 1;
}

// A plain decimal number such as 1.4 or 0.99 (what the client writes for versions and prices).
bool IsDecimalText(const std::string& t) {
  // The caller keeps the text as it came, so the length is bounded here.
  if (t.empty() || t.size() > 32) return false;
  std::size_t i = t[0] == '-' ? 1 : 0;
  bool digits = false, dot = false;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') {
      digits = true;
    } else if (t[i] == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  // At least one digit is needed: "-", "." and "-." fail, while "5." and ".5" pass. Exponents and
  // plus signs were refused in the loop.
  return digits;
}

// Why a request was refused with `code`, for the dashboard's list of rejected requests.
const char* RejectionReason(int code) {
  // The texts are fixed and hold nothing the client sent. Route gives a text of its own where the
  // code alone would say too little.
  switch (code) {
    case ReturnCode::TryAgain: return "the database could not store it";
    case ReturnCode::MalformedForm: return "a field is missing, repeated or not of its type";
    case ReturnCode::UnsupportedApiVersion: return "unsupported clientApiVersion";
    case ReturnCode::UnknownGame: return "unknown gameId";
    case ReturnCode::WrongSecretKey: return "wrong secret key";
    case ReturnCode::UnknownPlayer: return "unknown playerId for this game";
    default: return "refused";
  }
}

// The start of every tracker answer; initialize and updateSessionData add their members to the
// object it returns.
json Code(int code) { return json{{"ServerReturnCode", code}}; }

void Answer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// Wall-clock time since 1970, for the stored refusals, the log and the client's serverTime.
// Durations are measured with steady_clock instead, which does not jump when the clock is set.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Splits "a,b,c" into its non-empty parts.
std::vector<std::string> SplitKeys(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The end of the text acts as a last comma. For "a,,b" the parts start at 0, 2 and 3: "a" is
  // taken, the empty one skipped, "b" taken, and start becomes 5, past the size of 4, which ends
  // the loop. An empty text gives no parts.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) out.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

bool IsInt(const json& v, std::int64_t min, std::int64_t max) {
  // A number written as 1.0 is a floating-point value in JSON and is refused.
  if (!v.is_number_integer()) return false;
  // An unsigned value beyond the signed 64-bit range turns negative here; the callers' lower
  // bounds of 0 or 1 then refuse it.
  std::int64_t i = v.get<std::int64_t>();
  return i >= min && i <= max;
}

// The URL-encoded form of the body, read (and decompressed) up to `limit` bytes. False when the
// body is refused; `res` then holds the refusal.
bool ReadForm(const httplib::Request& req, const httplib::ContentReader& reader, std::size_t limit,
              httplib::Response& res, Form& form) {
  // Other kinds of body carry no fields.
  if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0) return true;
  std::string body;
  bool tooLarge = false;
  const bool read = reader([&](const char* data, std::size_t n) {
    // body never grows past limit, so the subtraction cannot wrap. With a limit of 10 and 8 bytes
    // held, a chunk of 3 is too large because 3 > 2. Chunks arrive decompressed, so a small
    // compressed body cannot unpack past the limit.
    tooLarge = n > limit - body.size();
    if (!tooLarge) body.append(data, n);
    // Returning false stops the reader, which then reports failure: an oversized body also ends in
    // the !read branch below, with its status already set to 413.
    return !tooLarge;
  });
  if (tooLarge) res.status = 413;
  if (!read) {
    // The library has set the status for an encoding it cannot read.
    if (res.status == -1) res.status = 400;
    return false;
  }
  // Decodes the percent escapes and fills the form. The function is in the library's detail
  // namespace, which is not its public interface, so check it when the library is updated.
  httplib::detail::parse_query_text(body, form);
  return true;
}

// A whole request read from memory, and the answer collected for the front to send.
class MemoryStream : public httplib::Stream {
 public:
  // Keeps a reference, so the request must outlive the stream; in AnswerRequest it does.
  explicit MemoryStream(const FrontRequest& request) : request_(request) {}
  bool is_readable() const override { return pos_ < request_.text.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, size_t size) override {
    // Never waits for more input. At the end of the text n is 0, which the library takes as the
    // end of the connection.
    const std::size_t n = std::min(size, request_.text.size() - pos_);
    std::memcpy(ptr, request_.text.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    answer.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  // The library copies this address into req.remote_addr, from where it reaches the access log and
  // the list of rejected requests.
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = request_.remoteAddr;
    port = request_.remotePort;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = request_.localAddr;
    port = request_.localPort;
  }
  // There is no socket behind this stream; the connection itself belongs to the front.
  socket_t socket() const override { return INVALID_SOCKET; }

  std::string answer;

 private:
  const FrontRequest& request_;
  std::size_t pos_ = 0;
};

// False when the answer's body falls short of its "Content-Length" (a body that failed while it
// was made): the connection must end, or the client would wait for the rest.
bool IsWholeAnswer(const std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  const std::size_t at = answer.find("\r\nContent-Length: ");
  // A header found after the blank line is part of the body and does not count. An answer without
  // a Content-Length has nothing to be measured against and passes as whole.
  if (end == std::string::npos || at == std::string::npos || at > end) return true;
  // 18 is the length of the searched text, line break included, and 4 that of the blank line. The
  // Close fault promises 64 bytes and delivers none: 64 is not 0, so the connection ends.
  return std::strtoull(answer.c_str() + at + 18, nullptr, 10) == answer.size() - end - 4;
}

}  // namespace

// The HTTP library's parsing, routing and answer writing, fed one whole request at a time.
class GmServer::Dispatcher : public httplib::Server {
 public:
  // Answers the request in `stream`; false when the library could not make its answer. `close`:
  // the request asked to end the connection.
  bool Answer(httplib::Stream& stream, bool& close) { return process_request(stream, false, close, nullptr); }
};

// Matches the exact lower-case names. `mode` is left untouched when the result is false, so
// callers must not read it then.
bool ParseFaultMode(const std::string& text, FaultMode& mode) {
  static const std::pair<const char*, FaultMode> kNames[] = {{"close", FaultMode::Close},
                                                             {"http500", FaultMode::Http500},
                                                             {"code-1", FaultMode::ReturnCodeMinusOne},
                                                             {"malformed", FaultMode::Malformed},
                                                             {"delay", FaultMode::Delay}};
  for (const auto& [name, m] : kNames) {
    if (text == name) {
      mode = m;
      return true;
    }
  }
  return false;
}

// What the common frame established about a request.
struct GmServer::Frame {
  // Null until gameId has named a configured game; the log writes 0 for it until then. It is set
  // before the key is compared, so a wrong key is logged with its game.
  const GameConfig* game = nullptr;
  std::int64_t playerId = 0;  // for endpoints that carry "playerId"
};

// The one list behind both the routes and the endpoint names test control accepts. A name added
// here also needs a branch in Route: without one its requests would be answered with Success and
// nothing stored.
const std::vector<std::string>& GmServer::Endpoints() {
  static const std::vector<std::string> kEndpoints = {
      "initialize",        "updatePlayerProgress",        "updateSession",
      "updateSessionData", "updateSessionDataSuccess",    "payment",
      "updatePlayerPushAttributes", "updatePlayerAbTestAttributes", "updatePlayerAdvertiserId",
      "performance"};
  return kEndpoints;
}

// The parameters are moved into the members first, so the body reads def_ and not def. Nothing is
// served yet: the routes are complete before Bind and Serve can bring in a request.
GmServer::GmServer(ServerConfig config, std::shared_ptr<ServerStore> store, GmServerDef def)
    : config_(std::move(config)), store_(std::move(store)), def_(std::move(def)) {
  http_ = std::make_unique<Dispatcher>();
  http_->set_payload_max_length(def_.limits.maxBodyBytes);
  // What the answers announce; the front keeps to it.
  http_->set_keep_alive_timeout(static_cast<time_t>(def_.limits.idleSeconds));
  front_ = std::make_unique<HttpFront>(def_.limits,
                                       [this](const FrontRequest& request, bool& close) { return AnswerRequest(request, close); });
  const std::size_t limit = def_.limits.maxBodyBytes;
  for (const std::string& endpoint : Endpoints()) {
    // The handler takes a content reader, so the library leaves the body unread until ReadForm
    // asks for it and can apply its limit.
    http_->Post(def_.basePath + "/" + endpoint, [this, endpoint, limit](const httplib::Request& req, httplib::Response& res,
                                                                    const httplib::ContentReader& reader) {
      Form form;
      // When ReadForm refuses, res already holds the status. Such a request does not reach Route,
      // so it is neither counted nor listed as rejected.
      if (ReadForm(req, reader, limit, res, form)) Route(endpoint, req, form, res);
    });
  }
  // For whatever watches the server: 200 while its database answers, 503 while it does not.
  http_->Get("/health", [this](const httplib::Request&, httplib::Response& res) {
    const bool healthy = store_->Healthy();
    Answer(res, healthy ? 200 : 503, json{{"status", healthy ? "ok" : "unavailable"}});
  });
  // Without an admin token no dashboard route exists, and its paths are 404 like any unknown one.
  if (!def_.adminToken.empty()) {
    const bool tls = !def_.tlsCertFile.empty() && !def_.tlsKeyFile.empty();
    // The TLS flag becomes the cookie's Secure attribute: over plain HTTP a browser would drop
    // such a cookie and the login would not hold.
    dashboard_ = std::make_unique<Dashboard>(store_, def_.adminToken, def_.levelTemplates, tls);
    dashboard_->Mount(*http_);
  }
  // Only with testControl set does this route exist. It puts faults in the same queues as
  // InjectFault, for tests that run in another process.
  if (def_.testControl) {
    http_->Post(def_.basePath + "/_test/fault", [this, limit](const httplib::Request& req, httplib::Response& res,
                                                              const httplib::ContentReader& reader) {
      Form form;
      if (ReadForm(req, reader, limit, res, form)) HandleTestControl(form, res);
    });
  }
}

// The serving thread uses this object, and destroying a std::thread that is still joinable ends
// the program, so it is joined before the members go.
GmServer::~GmServer() { Stop(); }

bool GmServer::Bind(std::string& error) {
  const bool tls = !def_.tlsCertFile.empty() && !def_.tlsKeyFile.empty();
  // Certificate and key are loaded before the port is opened, so a bad file fails the start and
  // not the first connection.
  if (tls && !front_->UseTls(def_.tlsCertFile, def_.tlsKeyFile, error)) return false;
  // Port 0 goes straight to the inner Bind, which takes any free port. A fixed port that cannot be
  // had falls back to that only with anyPortIfBusy; otherwise the call fails with the error of the
  // first try.
  if (def_.port == 0 || !front_->Bind(def_.host, def_.port, error)) {
    if (def_.port != 0 && !def_.anyPortIfBusy) return false;
    if (!front_->Bind(def_.host, 0, error)) return false;
  }
  // The port really in use, which differs from def_.port after a fallback or when 0 was asked for.
  // BaseUrl and DashboardUrl build on it.
  port_ = front_->port();
  return true;
}

void GmServer::Serve() { front_->Serve(); }

// Binding happens on the caller's thread, so a failure is returned here and port() is known as
// soon as Start comes back. Only the serving moves to the new thread.
bool GmServer::Start(std::string& error) {
  if (!Bind(error)) return false;
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void GmServer::Stop() {
  // The front must stop first: the join below waits for Serve to return.
  if (front_) front_->Stop();
  // Not joinable when Start was never called or Stop has already run, so a call to Stop before the
  // destructor's is no problem.
  if (thread_.joinable()) thread_.join();
}

std::string GmServer::AnswerRequest(const FrontRequest& request, bool& close) {
  MemoryStream stream(request);
  // The left operand runs first and fills in `close`, which the next operand then reads. The
  // connection ends when no answer could be made, when the request asked for it, or when the body
  // is shorter than announced.
  close = !http_->Answer(stream, close) || close || !IsWholeAnswer(stream.answer);
  // `answer` is a member of a local object, which a plain return would copy; the move avoids that.
  return std::move(stream.answer);
}

// Right only after Bind, since port_ is set there. The scheme follows the same rule as Bind: https
// needs both the certificate and the key file.
std::string GmServer::BaseUrl() const {
  const bool tls = !def_.tlsCertFile.empty() && !def_.tlsKeyFile.empty();
  return std::string(tls ? "https://" : "http://") + def_.host + ":" + std::to_string(port_) + def_.basePath;
}

std::string GmServer::DashboardUrl() const {
  const bool tls = !def_.tlsCertFile.empty() && !def_.tlsKeyFile.empty();
  return std::string(tls ? "https://" : "http://") + def_.host + ":" + std::to_string(port_) + "/dashboard";
}

// Queues `count` copies of the fault for the endpoint, behind those already waiting; each request
// takes one. Close once and then Http500 once means a cut answer, then a 500, then normal service
// on the third try.
void GmServer::InjectFault(const std::string& endpoint, FaultMode mode, int count, int delayMs) {
  std::lock_guard lock(mutex_);
  auto& queue = faults_[endpoint];
  for (int i = 0; i < count; ++i) queue.emplace_back(mode, delayMs);
}

// Counts the requests that reached Route, including those met by a fault or refused. An endpoint
// not called yet gives 0 and no entry is made for it.
int GmServer::RequestCount(const std::string& endpoint) const {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(endpoint);
  return it == counts_.end() ? 0 : it->second;
}

// Counts the request and takes at most one fault under a single lock, so two requests at once
// cannot take the same fault. `mode` and `delayMs` are set only when the result is true.
bool GmServer::TakeFault(const std::string& endpoint, FaultMode& mode, int& delayMs) {
  std::lock_guard lock(mutex_);
  ++counts_[endpoint];
  auto it = faults_.find(endpoint);
  if (it == faults_.end() || it->second.empty()) return false;
  std::tie(mode, delayMs) = it->second.front();
  it->second.pop_front();
  return true;
}

void GmServer::HandleTestControl(const Form& form, httplib::Response& res) {
  std::optional<std::string> endpoint = Field(form, "endpoint");
  std::optional<std::string> modeText = Field(form, "mode");
  std::optional<std::int64_t> count = IntField(form, "count", 1, 1000);
  // Leaving delayMs out means 0, while a value that is sent but bad gives nullopt and refuses the
  // request. The upper bound is ten minutes.
  std::optional<std::int64_t> delay = form.count("delayMs") ? IntField(form, "delayMs", 0, 600000) : 0;
  FaultMode mode;
  bool known = false;
  for (const std::string& e : Endpoints()) known = known || (endpoint && *endpoint == e);
  // The order counts: modeText is tested before it is read, and `mode` is used below only after
  // ParseFaultMode has set it.
  if (!known || !modeText || !ParseFaultMode(*modeText, mode) || !count || !delay)
    return Answer(res, 200, Code(ReturnCode::MalformedForm));
  InjectFault(*endpoint, mode, static_cast<int>(*count), static_cast<int>(*delay));
  Answer(res, 200, Code(ReturnCode::Success));
}

// The one path for every tracker endpoint: fault, address check, version, game, key, player, then
// the endpoint's own fields. The first check that fails decides the code, and the endpoint's data
// is stored only after all its fields have passed.
void GmServer::Route(const std::string& endpoint, const httplib::Request& req, const Form& form,
                     httplib::Response& res) {
  FaultMode mode;
  int delayMs = 0;
  // Every fault but Delay returns before anything is stored or logged, so a client's retry is the
  // first copy the store sees.
  if (TakeFault(endpoint, mode, delayMs)) {
    switch (mode) {
      case FaultMode::Close:
        // Promise a body and end the connection before any of it: the client sees a cut answer.
        res.set_content_provider(
            64, "application/json", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return;
      case FaultMode::Http500:
        return Answer(res, 500, Code(ReturnCode::TryAgain));
      case FaultMode::ReturnCodeMinusOne:
        // The same return code as Http500 but with HTTP 200, so a client's handling of the status
        // and of the code can be tested apart.
        return Answer(res, 200, Code(ReturnCode::TryAgain));
      case FaultMode::Malformed:
        res.status = 200;
        // JSON that breaks off after a success code: a client that looks for the code without
        // parsing the whole would take it for an answer.
        res.set_content("{\"ServerReturnCode\":0,\"playerId\":", "application/json");
        return;
      case FaultMode::Delay:
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // Leaves the switch, so after the wait the request is handled and stored as usual.
        break;
    }
  }

  int code = ReturnCode::Success;
  json body;
  Frame frame;
  // Taken after the fault, so an injected delay does not show up in the logged "ms".
  const auto started = std::chrono::steady_clock::now();
  // The access log: one JSON object a line, never a key or a field's content.
  auto log = [&](int c) {
    if (!def_.logRequests) return;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    const std::string line = json{{"time_ms", NowMs()},
                                  {"endpoint", endpoint},
                                  {"remote", req.remote_addr},
                                  {"game", frame.game ? frame.game->gameId : 0},
                                  {"player", frame.playerId},
                                  {"code", c},
                                  {"ms", std::round(ms * 100) / 100}}
                                 .dump();
    // The line is built first and written in one call, so lines from requests answered at the same
    // time do not mix.
    std::printf("%s\n", line.c_str());
    // Output to a pipe or file is buffered in blocks; the flush makes each line visible at once.
    std::fflush(stdout);
  };
  // Read before any check, so that a refusal can be stored with its game where the field is
  // readable, and with 0 where it is not.
  std::optional<std::int64_t> gameId = IntField(form, "gameId");
  // A refusal is kept for the dashboard before the log line tells of it.
  auto fail = [&](int c, const char* why = nullptr) {
    store_->AddRejected({NowMs(), endpoint, static_cast<std::int32_t>(gameId.value_or(0)), c,
                         why ? why : RejectionReason(c), req.remote_addr});
    log(c);
    Answer(res, 200, Code(c));
  };

  // A key in the address ends up in logs on the way; it counts only in the body, and a client that
  // puts it there is told.
  if (req.has_param("secretKey")) return fail(ReturnCode::MalformedForm, "the secret key was in the address");
  // Common frame.
  if (Field(form, "clientApiVersion").value_or("") != kApiVersion) return fail(ReturnCode::UnsupportedApiVersion);
  std::optional<std::string> secretKey = Field(form, "secretKey");
  if (!gameId || !secretKey) return fail(ReturnCode::MalformedForm);
  // Each game has its own key, so the game must be found before there is a key to compare. The
  // cast fits because IntField kept the value within 32 bits.
  frame.game = config_.Find(static_cast<std::int32_t>(*gameId));
  if (!frame.game) return fail(ReturnCode::UnknownGame);
  if (!ConstantTimeEquals(frame.game->secretKey, *secretKey)) return fail(ReturnCode::WrongSecretKey);
  const std::int32_t game = frame.game->gameId;

  // These three carry no playerId: initialize finds or makes the player, updateSessionDataSuccess
  // goes by session keys, and performance is kept for the game as a whole.
  if (endpoint != "initialize" && endpoint != "updateSessionDataSuccess" && endpoint != "performance") {
    std::optional<std::int64_t> player = IntField(form, "playerId", 1, std::numeric_limits<std::int64_t>::max());
    if (!player) return fail(ReturnCode::MalformedForm);
    frame.playerId = *player;
    // A player of another game gets the same answer as one that does not exist.
    if (!store_->PlayerBelongsTo(frame.playerId, game)) return fail(ReturnCode::UnknownPlayer);
  }

  body = Code(ReturnCode::Success);
  if (endpoint == "initialize") {
    DeviceFacts d;
    std::optional<std::int64_t> platform = IntField(form, "platform"), environment = IntField(form, "environment"),
                                userAge = IntField(form, "userAge", 0);
    std::optional<std::string> deviceId = Field(form, "deviceId"), lang = Field(form, "lang"),
                               model = Field(form, "deviceModel"), os = Field(form, "deviceOs"),
                               version = Field(form, "clientVersion");
    // refSource and adjustId must be sent but are not stored. advertiserId may be missing; since
    // Field gives nullopt for both missing and repeated, the repeat is caught by its count.
    if (!platform || !environment || !userAge || !deviceId || deviceId->empty() || deviceId->size() > 256 || !lang ||
        !model || !os || !version || !IsDecimalText(*version) || !Field(form, "refSource") ||
        !Field(form, "adjustId") || form.count("advertiserId") > 1)
      return fail(ReturnCode::MalformedForm);
    d.deviceId = *deviceId;
    d.platform = static_cast<std::int32_t>(*platform);
    d.environment = static_cast<std::int32_t>(*environment);
    d.userAge = static_cast<std::int32_t>(*userAge);
    d.lang = *lang;
    d.deviceModel = *model;
    d.deviceOs = *os;
    d.clientVersion = *version;
    d.advertiserId = Field(form, "advertiserId");
    frame.playerId = store_->PlayerFor(game, d);
    // Player ids start at 1, so 0 stands for a store that could not find or make the player;
    // TryAgain invites the client to repeat the handshake.
    if (frame.playerId == 0) return fail(ReturnCode::TryAgain);
    body["playerId"] = frame.playerId;
    // Optional parts of the game's config are left out of the answer when unset, instead of being
    // sent as null.
    if (frame.game->abTestId) {
      body["abTestId"] = *frame.game->abTestId;
      body["abTestGroup"] = frame.game->abTestGroup;
    }
    if (frame.game->gameSettingsJson) body["gameSettings"] = *frame.game->gameSettingsJson;
    if (frame.game->settingsJson) body["settings"] = *frame.game->settingsJson;
    body["serverTime"] = NowMs();
    if (frame.game->qualitySetting) body["qualitySetting"] = *frame.game->qualitySetting;
  } else if (endpoint == "updatePlayerProgress") {
    std::optional<std::string> progress = Field(form, "progress");
    // A missing field gives null and broken JSON a discarded value; neither is an array, so the
    // next line covers both. An empty array is accepted.
    json list = progress ? json::parse(*progress, nullptr, false) : json();
    if (!list.is_array()) return fail(ReturnCode::MalformedForm);
    std::vector<ProgressStep> steps;
    for (const json& step : list) {
      // contains comes before each lookup because [] on a const object with an absent key is
      // undefined behaviour.
      if (!step.is_object() || !step.contains("stepName") || !step["stepName"].is_string() ||
          step["stepName"].get<std::string>().empty() || !step.contains("stepCount") ||
          !IsInt(step["stepCount"], 1, std::numeric_limits<std::int32_t>::max()) || !step.contains("stepDuration") ||
          !IsInt(step["stepDuration"], 0, std::numeric_limits<std::int32_t>::max()) || !step.contains("status") ||
          !IsInt(step["status"], 0, 1))
        return fail(ReturnCode::MalformedForm);
      // Collected first and stored after the loop: one bad step refuses the whole batch, so a
      // corrected batch sent later repeats nothing.
      steps.push_back({step["stepName"].get<std::string>(), step["stepCount"].get<std::int64_t>(),
                       step["stepDuration"].get<std::int64_t>(), step["status"].get<std::int32_t>()});
    }
    if (!store_->AddProgress(frame.playerId, steps)) return fail(ReturnCode::TryAgain);
  } else if (endpoint == "updateSession") {
    std::optional<std::int64_t> duration = IntField(form, "duration", 0), rewarded = IntField(form, "rewardedWatched", 0),
                                interstitial = IntField(form, "interstitialWatched", 0),
                                banner = IntField(form, "bannerWatched", 0);
    // All four numbers are required and none may be negative; a session without ads sends zeros.
    if (!duration || !rewarded || !interstitial || !banner) return fail(ReturnCode::MalformedForm);
    if (!store_->AddLegacySession(frame.playerId, *duration, *rewarded, *interstitial, *banner))
      return fail(ReturnCode::TryAgain);
  } else if (endpoint == "updateSessionData") {
    std::optional<std::string> text = Field(form, "sessionData");
    json data = text ? json::parse(*text, nullptr, false) : json();
    if (!data.is_object() || !data.contains("impressionDataList") || !data["impressionDataList"].is_array())
      return fail(ReturnCode::MalformedForm);
    std::vector<SessionRecord> sessions;
    json keys = json::array();
    for (const json& s : data["impressionDataList"]) {
      // "k" is the session's key and "d" its duration. "i" needs only to be a text: its content is
      // not parsed here, so a report with odd impression data still keeps its play time.
      if (!s.is_object() || !s.contains("k") || !s["k"].is_string() || s["k"].get<std::string>().empty() ||
          !s.contains("d") || !IsInt(s["d"], 0, std::numeric_limits<std::int32_t>::max()) || !s.contains("i") ||
          !s["i"].is_string())
        return fail(ReturnCode::MalformedForm);
      sessions.push_back({s["k"].get<std::string>(), s["d"].get<std::int64_t>(), s["i"].get<std::string>()});
      keys.push_back(s["k"]);
    }
    if (!store_->AddSessions(game, frame.playerId, sessions)) return fail(ReturnCode::TryAgain);
    // Echoes the accepted keys in the order they came. updateSessionDataSuccess takes keys back as
    // a comma-separated list and marks those sessions confirmed.
    body["Keys"] = keys;
  } else if (endpoint == "updateSessionDataSuccess") {
    std::optional<std::string> keys = Field(form, "keys");
    if (!keys) return fail(ReturnCode::MalformedForm);
    // Goes by game and key, without a player. An empty list confirms nothing and is still a
    // success.
    if (!store_->ConfirmSessions(game, SplitKeys(*keys))) return fail(ReturnCode::TryAgain);
  } else if (endpoint == "payment") {
    PaymentRecord p;
    std::optional<bool> subscription = BoolField(form, "isSubscription"), initiated = BoolField(form, "userInitiated");
    std::optional<std::string> receipt = Field(form, "receipt");
    // Price and currency may be missing but not repeated; as Field cannot tell the two apart, the
    // counts are checked here.
    if (!subscription || !initiated || !receipt || receipt->empty() || form.count("price") > 1 ||
        form.count("currency") > 1)
      return fail(ReturnCode::MalformedForm);
    p.isSubscription = *subscription;
    p.userInitiated = *initiated;
    p.receipt = *receipt;
    p.price = Field(form, "price");
    p.currency = Field(form, "currency");
    // The price stays text, so "0.99" is stored as sent and not as the nearest binary fraction.
    if (p.price && !IsDecimalText(*p.price)) return fail(ReturnCode::MalformedForm);
    if (!store_->AddPayment(frame.playerId, p)) return fail(ReturnCode::TryAgain);
  } else if (endpoint == "updatePlayerPushAttributes") {
    std::optional<std::string> token = Field(form, "pushToken");
    if (!token || token->empty()) return fail(ReturnCode::MalformedForm);
    if (!store_->SetPushToken(frame.playerId, *token)) return fail(ReturnCode::TryAgain);
  } else if (endpoint == "updatePlayerAbTestAttributes") {
    // Any 32-bit value is taken, negative ones too; the ids are not compared with the game's
    // configured test.
    std::optional<std::int64_t> id = IntField(form, "abTestId"), group = IntField(form, "abTestGroup");
    if (!id || !group) return fail(ReturnCode::MalformedForm);
    if (!store_->SetAbTest(frame.playerId, static_cast<std::int32_t>(*id), static_cast<std::int32_t>(*group)))
      return fail(ReturnCode::TryAgain);
  } else if (endpoint == "updatePlayerAdvertiserId") {
    std::optional<std::string> id = Field(form, "advertiserId");
    // Here the id is the whole point of the request, so unlike in initialize it must be present
    // and not empty.
    if (!id || id->empty()) return fail(ReturnCode::MalformedForm);
    if (!store_->SetAdvertiserId(frame.playerId, *id)) return fail(ReturnCode::TryAgain);
  } else if (endpoint == "performance") {
    PerformanceRecord r;
    std::optional<std::string> model = Field(form, "deviceModel"), os = Field(form, "deviceOs");
    // Quality must be 1 to 10, but the frame rates may be any 32-bit number, so a client can
    // report -1.
    std::optional<std::int64_t> quality = IntField(form, "qualitySetting", 1, 10), initial = IntField(form, "initialFps"),
                                final = IntField(form, "finalFps");
    if (!model || !os || !quality || !initial || !final) return fail(ReturnCode::MalformedForm);
    r.deviceModel = *model;
    r.deviceOs = *os;
    r.qualitySetting = static_cast<std::int32_t>(*quality);
    r.initialFps = static_cast<std::int32_t>(*initial);
    r.finalFps = static_cast<std::int32_t>(*final);
    if (!store_->AddPerformance(game, r)) return fail(ReturnCode::TryAgain);
  }
  // Reached only on success, since each refusal has returned through fail, which writes its own
  // log line.
  log(code);
  Answer(res, 200, body);
}

}  // namespace gmserver
