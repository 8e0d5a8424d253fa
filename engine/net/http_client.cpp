/*
 * Carries form POSTs over libcurl without blocking: Post turns a definition into a configured easy
 * handle on the shared multi handle, and a later Poll advances it, fills in the result and raises
 * the completion. A request sits in active_ while curl works on it, or in pending_ once refused,
 * and these lists keep it alive when the caller lets go. Refusals, failures and answers reach the
 * handler through Poll, while cancelling marks the request as notified so that nothing is raised.
 * The service part forwards to a replaceable transport and makes the libcurl client on first use.
 */
#include "engine/net/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <strings.h>

#include "engine/core/log.h"

namespace engine::net {

namespace {

// libcurl's global state is set up once per process and kept until exit; HttpClient is the
// only entry point that needs it.
void EnsureCurlReady() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) log::Error("http: libcurl could not be initialised");
  });
}

// Leaves `out` as it was when the file cannot be opened. An empty file gives true with empty text,
// so SetDef tests for that itself.
bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

bool IsLoopbackHost(std::string host) {
  if (strcasecmp(host.c_str(), "localhost") == 0) return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    in6_addr a6{};
    return inet_pton(AF_INET6, host.c_str(), &a6) == 1 && IN6_IS_ADDR_LOOPBACK(&a6);
  }
  in_addr a4{};
  if (inet_pton(AF_INET, host.c_str(), &a4) != 1) return false;
  return (ntohl(a4.s_addr) >> 24) == 127;
}

// Codes not named here, such as a partial body or an empty reply, fall to Transport. The body
// limit has no case because Poll tests for it before calling this.
HttpError KindOf(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return HttpError::None;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpError::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return HttpError::Connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return HttpError::Tls;
    default:
      return HttpError::Transport;
  }
}

}  // namespace

// Everything libcurl needs to stay alive for one transfer.
struct HttpRequest::Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;                              // the encoded form; curl reads it in place
  std::shared_ptr<const std::string> caBundle;  // kept alive for CURL_BLOB_NOCOPY
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::string* answer = nullptr;  // the request's body, filled as it arrives
  std::size_t maxBodyBytes = 0;
  bool overLimit = false;
  // Whether the blank line that ends the headers of the latest answer (interim 1xx answers
  // included) has arrived; curl reports a connection closed before it as a complete answer.
  bool headersEnded = false;

  // The easy handle goes first because it still refers to the header list and the body. It must
  // already be off the multi handle, which Abort and Poll see to before they reset the transfer.
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
};

namespace {

size_t AppendBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HttpRequest::Transfer*>(user);
  const std::size_t bytes = size * count;
  // Compares with the room left, since a plain subtraction of unsigned sizes could wrap. With a
  // limit of 1000 and 990 bytes held, a piece of 10 is appended and one of 11 ends the transfer.
  if (bytes > t->maxBodyBytes - std::min(t->maxBodyBytes, t->answer->size())) {
    t->overLimit = true;
    return CURL_WRITEFUNC_ERROR;  // curl stops the transfer at once
  }
  t->answer->append(data, bytes);
  return bytes;
}

// curl passes one complete header line per call, so lines can be compared whole. The blank line
// after "100 Continue" sets the flag, the next status line clears it, and the final answer has to
// set it again. Returning another count would abort the transfer.
size_t WatchHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<HttpRequest::Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->headersEnded = false;  // a new answer begins (after a 100 Continue, say)
  } else if (line == "\r\n" || line == "\n") {
    t->headersEnded = true;
  }
  return size * count;
}

}  // namespace

struct HttpClient::Multi {
  CURLM* handle = nullptr;
  Multi() : handle(curl_multi_init()) {}
  ~Multi() {
    if (handle) curl_multi_cleanup(handle);
  }
};

// ------------------------------------------------------------------------------ HttpRequest

HttpRequest::HttpRequest(std::string url) : url_(std::move(url)) {}

// Defined here because Transfer is complete only in this source, and destroying a request destroys
// the transfer it may hold.
HttpRequest::~HttpRequest() = default;

void HttpRequest::Cancel() {
  notified_ = true;  // whatever happened so far, no completion is reported after a cancel
  // A finished request keeps its result: cancelling a refused one before the next Poll silences
  // the completion but leaves the error at Refused.
  if (done_) return;
  if (owner_) {
    owner_->Abort(*this);
  } else {
    HttpTransport::Fail(*this, HttpError::Cancelled, "request cancelled");
  }
}

// ---------------------------------------------------------------------------- HttpTransport

std::shared_ptr<HttpRequest> HttpTransport::NewRequest(std::string url, HttpTransport* owner) {
  std::shared_ptr<HttpRequest> request(new HttpRequest(std::move(url)));
  request->owner_ = owner;
  return request;
}

// A complete HTTP answer ends here whatever its status, 500 included: the error kind is None and
// callers judge the status themselves.
void HttpTransport::Answer(HttpRequest& request, std::int64_t status, std::string body) {
  request.done_ = true;
  request.responseCode_ = status;
  request.body_ = std::move(body);
  request.error_ = HttpError::None;
  request.errorText_.clear();
}

void HttpTransport::Fail(HttpRequest& request, HttpError kind, std::string text) {
  request.done_ = true;
  request.responseCode_ = 0;
  request.body_.clear();
  request.body_.shrink_to_fit();  // a cut or oversized answer may have held megabytes
  request.error_ = kind;
  request.errorText_ = std::move(text);
}

bool HttpTransport::Notify(HttpRequest& request) {
  if (request.notified_) return false;
  // Set before raising, so a handler that leads back here for the same request cannot report it
  // twice.
  request.notified_ = true;
  request.onCompleted.Raise(request);
  return true;
}

// ------------------------------------------------------------------------------ HttpService

HttpService::HttpService(World& world) : world_(world) {}

HttpService::~HttpService() = default;

HttpTransport& HttpService::transport() {
  if (!transport_) transport_ = std::make_unique<HttpClient>(world_);
  return *transport_;
}

void HttpService::SetTransport(std::unique_ptr<HttpTransport> transport) {
  // The new transport is in place before the old one is cancelled, so a call into the service
  // meanwhile meets the new one. The old one is destroyed on return. After a null, the next use
  // creates a libcurl client.
  std::unique_ptr<HttpTransport> old = std::move(transport_);
  transport_ = std::move(transport);
  if (old) old->CancelAll();
}

std::shared_ptr<HttpRequest> HttpService::Post(const HttpRequestDef& def) { return transport().Post(def); }

void HttpService::CancelAll() {
  if (transport_) transport_->CancelAll();
}

std::size_t HttpService::activeCount() const { return transport_ ? transport_->activeCount() : 0; }

// ------------------------------------------------------------------------------- HttpClient

namespace {
// The scheme, host and whole URL as libcurl's parser writes them back; false when it cannot parse.
bool ParseUrl(const std::string& url, std::string& schemeText, std::string& hostText, std::string& full) {
  EnsureCurlReady();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  char* scheme = nullptr;
  char* host = nullptr;
  char* whole = nullptr;
  // A failed step skips the rest, so some texts may still be null below; curl_free accepts that.
  // With flags of 0 the parser guesses no missing scheme.
  const bool ok = parsed && curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                  curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                  curl_url_get(parsed.get(), CURLUPART_URL, &whole, 0) == CURLUE_OK;
  if (ok) {
    schemeText = scheme;
    hostText = host;
    full = whole;
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(whole);
  return ok;
}
}  // namespace

bool IsLoopbackUrl(const std::string& url) {
  std::string scheme, host, full;
  return ParseUrl(url, scheme, host, full) && IsLoopbackHost(host);
}

// The optional outputs are written only when the URL is accepted, so a caller must look at the
// returned text first.
std::string RefusalReason(const std::string& url, std::string* normalized, bool* plainHttp) {
  // curl is given the URL exactly as written back by the parser that the checks below read, so
  // the host checked is the host it connects to.
  std::string schemeText, hostText, full;
  if (!ParseUrl(url, schemeText, hostText, full)) return "malformed URL '" + url + "'";
  const bool https = strcasecmp(schemeText.c_str(), "https") == 0;
  const bool http = strcasecmp(schemeText.c_str(), "http") == 0;
  if (!https && !http) return "scheme '" + schemeText + "' is not supported; use https://";
  if (http && !IsLoopbackHost(hostText))
    return "plain http:// is allowed only for loopback hosts; use https:// for '" + hostText + "'";
  if (normalized) *normalized = std::move(full);
  if (plainHttp) *plainHttp = http;
  return "";
}

HttpClient::HttpClient(const HttpClientDef& def) {
  EnsureCurlReady();
  multi_ = std::make_unique<Multi>();
  if (!multi_->handle) log::Error("http: could not create a transfer set; every request will fail");
  SetDef(def);
}

// Delegates first, so the client is set up before the world can call Poll. The callback holds a
// bare `this`, which is why the destructor removes it by its token.
HttpClient::HttpClient(World& world, const HttpClientDef& def) : HttpClient(def) {
  world_ = &world;
  pollToken_ = world.onPlatformEvents.Add([this] { Poll(); });
}

HttpClient::~HttpClient() {
  *alive_ = false;
  if (world_) world_->onPlatformEvents.Remove(pollToken_);
  // Has to run while multi_ still exists, because Abort takes each easy handle off it; members are
  // destroyed only after this body.
  CancelAll();
}

void HttpClient::SetDef(const HttpClientDef& def) {
  def_ = def;
  // Drops only the client's reference. Running transfers hold their own to the old bundle, which
  // curl reads in place.
  caBundle_.reset();
  if (def_.extraCaBundleFile.empty()) return;
  std::string extra;
  if (!ReadFile(def_.extraCaBundleFile, extra) || extra.empty()) {
    log::Error("http: extra certificate file '" + def_.extraCaBundleFile +
               "' could not be read; only the system certificates are trusted");
    return;
  }
  // Setting a CA blob replaces curl's default bundle file, so the system bundle goes first.
  std::string bundle;
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info && info->cainfo && !ReadFile(info->cainfo, bundle))
    log::Warning(std::string("http: system certificate bundle '") + info->cainfo + "' could not be read");
  // Keeps the last line of the system bundle from running into the first line of the extra file,
  // which would spoil the PEM blocks on both sides.
  if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
  bundle += extra;
  caBundle_ = std::make_shared<const std::string>(std::move(bundle));
}

// Completes the request without the network but leaves the report to the next Poll, so the caller
// of Post can still add a handler to the request it gets back.
void HttpClient::Refuse(const std::shared_ptr<HttpRequest>& request, std::string why) {
  log::Warning("http: request refused: " + why);
  Release(*request);
  Fail(*request, HttpError::Refused, std::move(why));
  pending_.push_back(request);
}

std::shared_ptr<HttpRequest> HttpClient::Post(const HttpRequestDef& def) {
  std::shared_ptr<HttpRequest> request = NewRequest(def.url, nullptr);
  std::string normalized;
  bool http = false;
  if (std::string why = RefusalReason(def.url, &normalized, &http); !why.empty()) {
    Refuse(request, std::move(why));
    return request;
  }
  auto t = std::make_unique<HttpRequest::Transfer>();
  if (!multi_->handle || !(t->easy = curl_easy_init())) {
    Refuse(request, "the HTTP transport is not available");
    return request;
  }

  CURL* e = t->easy;
  t->body = def.form.Encode();
  // AppendBody writes straight into the request's own body, so the request must live as long as
  // the transfer; active_ holds it until Poll or Abort takes it out.
  t->answer = &BodyOf(*request);
  t->maxBodyBytes = def.maxBodyBytes > 0 ? def.maxBodyBytes : def_.limits.maxBodyBytes;
  curl_easy_setopt(e, CURLOPT_URL, normalized.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
  curl_easy_setopt(e, CURLOPT_PRIVATE, request.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &WatchHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  // An announced length over the limit is refused before any of the body is read.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->maxBodyBytes));
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  // curl sends a request again by itself when a reused connection dies before any answer, and
  // the server may have acted on the first one: a POST gets a connection of its own, used once.
  curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body.c_str());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body.size()));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (caBundle_) {
    t->caBundle = caBundle_;
    curl_blob blob{const_cast<char*>(t->caBundle->data()), t->caBundle->size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    // A cached store from an earlier bundle must not outlive a change of settings.
    curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  }
  // Plain-text loopback traffic must stay on this machine, whatever proxy the environment names.
  if (http) curl_easy_setopt(e, CURLOPT_PROXY, "");
  // The caller's time-out counts only if positive and finite. Otherwise the client's setting
  // applies, and if that is unusable too, the default of HttpLimits.
  double timeout = def.timeoutSeconds > 0 && std::isfinite(def.timeoutSeconds) ? def.timeoutSeconds
                                                                               : def_.limits.timeoutSeconds;
  if (!(timeout > 0) || !std::isfinite(timeout)) timeout = HttpLimits{}.timeoutSeconds;
  // Rounds up so that a tiny time-out does not become 0, which curl takes as no time-out: 0.0001 s
  // gives 1 ms. The cap below keeps the value within a 32-bit long.
  const double ms = std::ceil(timeout * 1000.0);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::min(ms, 2147483647.0)));
  if (def.chunkedTransfer) {
    // Chunked coding exists only in HTTP/1.1.
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    t->headers = curl_slist_append(t->headers, "Transfer-Encoding: chunked");
  }
  // A header name with nothing after the colon tells curl to leave out the header it would add by
  // itself.
  if (!def.useExpectContinue) t->headers = curl_slist_append(t->headers, "Expect:");
  if (t->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

  if (curl_multi_add_handle(multi_->handle, e) != CURLM_OK) {
    Refuse(request, "the transfer could not be started");
    return request;
  }
  // Ownership moves only once curl has accepted the handle. On the earlier returns `t` frees it,
  // and the request has no owner for Cancel to call.
  request->transfer_ = std::move(t);
  request->owner_ = this;
  active_.push_back(request);
  return request;
}

void HttpClient::Abort(HttpRequest& request) {
  auto it = std::find_if(active_.begin(), active_.end(), [&](const auto& r) { return r.get() == &request; });
  // curl requires an easy handle to leave the multi handle before it is cleaned up, which the
  // reset below does.
  if (request.transfer_ && request.transfer_->easy) curl_multi_remove_handle(multi_->handle, request.transfer_->easy);
  request.transfer_.reset();
  Release(request);
  request.notified_ = true;
  Fail(request, HttpError::Cancelled, "request cancelled");
  if (it != active_.end()) active_.erase(it);  // last: this may drop the final reference
}

void HttpClient::CancelAll() {
  while (!active_.empty()) {
    // Abort erases the list entry, so this copy keeps the request alive until Abort returns.
    std::shared_ptr<HttpRequest> keep = active_.back();
    Abort(*keep);
  }
  // These are already done and keep their result; only the completion is suppressed.
  for (auto& r : pending_) r->notified_ = true;
  pending_.clear();
}

void HttpClient::Poll() {
  if (polling_) return;  // a completion handler polling again would reorder reports
  polling_ = true;
  // Takes the refusals collected since the last Poll. A request refused from within a handler
  // below lands in the emptied pending_ and is reported next time.
  std::vector<std::shared_ptr<HttpRequest>> finished = std::move(pending_);
  pending_.clear();

  if (multi_->handle && !active_.empty()) {
    int running = 0;
    curl_multi_perform(multi_->handle, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_->handle, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      HttpRequest* raw = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
      auto it = std::find_if(active_.begin(), active_.end(), [&](const auto& r) { return r.get() == raw; });
      if (it == active_.end()) continue;
      std::shared_ptr<HttpRequest> r = *it;
      active_.erase(it);
      // Copied out now because the message is no longer valid once its handle has been removed
      // from the multi handle.
      const CURLcode code = msg->data.result;
      long status = 0;
      if (code == CURLE_OK) curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
      curl_multi_remove_handle(multi_->handle, msg->easy_handle);
      HttpRequest::Transfer& t = *r->transfer_;
      const std::size_t limit = t.maxBodyBytes;
      // Tested first because a stop by AppendBody comes back as a write error, which KindOf would
      // call Transport.
      if (t.overLimit || code == CURLE_FILESIZE_EXCEEDED) {
        Fail(*r, HttpError::TooLarge,
             "answer body larger than the limit of " + std::to_string(limit) + " bytes");
      } else if (code != CURLE_OK) {
        Fail(*r, KindOf(code), t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code));
      } else if (!t.headersEnded) {
        Fail(*r, HttpError::Transport, "answer cut off before the end of its headers");
      } else {
        Answer(*r, status, std::move(r->body_));
      }
      // Not earlier, since the failure branch above may read the transfer's error buffer.
      r->transfer_.reset();
      Release(*r);
      finished.push_back(std::move(r));
    }
  }

  std::shared_ptr<bool> alive = alive_;
  // Handlers run after the transfers are settled and over a local list, so they may post or cancel
  // without disturbing this loop. The local `alive` can still be read after a handler has
  // destroyed the client.
  for (const auto& r : finished) {
    Notify(*r);
    if (!*alive) return;  // a handler destroyed this client
  }
  polling_ = false;
}

}  // namespace engine::net
