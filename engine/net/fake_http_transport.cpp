/*
 * Stands in for a network transport: Post records a call and the owner of the fake decides how it
 * ends. An index into calls_ names a call; it sits in open_ until Answer, Fail or a timeout
 * finishes it, then in due_ until the next Poll notifies its request. Finishing and notifying are
 * separate steps, so completion handlers do not run inside Post or Answer.
 */
#include "engine/net/fake_http_transport.h"

#include <algorithm>
#include <cmath>

#include "engine/net/http_client.h"

namespace engine::net {

namespace {
constexpr double kTimeEpsilon = 1e-9;  // sums of frame lengths are not exact

// 2.5 becomes "2.500000" and then "2.5"; 30 becomes "30.000000", then "30." and "30". The dot
// stops the erasing before the zero of 30.
std::string SecondsText(double seconds) {
  std::string text = std::to_string(seconds);
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}
}  // namespace

FakeHttpTransport::FakeHttpTransport(World& world, const HttpLimits& limits) : world_(world), limits_(limits) {
  pollToken_ = world.onPlatformEvents.Add([this] { Poll(); });
}

// The flag is cleared first so that a Poll still on the call stack stops before it touches members
// again.
FakeHttpTransport::~FakeHttpTransport() {
  *alive_ = false;
  world_.onPlatformEvents.Remove(pollToken_);
  CancelAll();
}

FakeHttpTransport& FakeHttpTransport::Install(World& world, const HttpLimits& limits) {
  auto fake = std::make_unique<FakeHttpTransport>(world, limits);
  FakeHttpTransport& ref = *fake;
  world.GetService<HttpService>().SetTransport(std::move(fake));
  return ref;
}

std::shared_ptr<HttpRequest> FakeHttpTransport::Post(const HttpRequestDef& def) {
  Call call;
  call.url = def.url;
  call.form = def.form;
  call.timeoutSeconds = def.timeoutSeconds;
  // Zero, negative, infinite and NaN timeouts all fall back to the limit.
  call.effectiveTimeout = def.timeoutSeconds > 0 && std::isfinite(def.timeoutSeconds) ? def.timeoutSeconds
                                                                                    : limits_.timeoutSeconds;
  call.chunkedTransfer = def.chunkedTransfer;
  call.useExpectContinue = def.useExpectContinue;
  call.maxBodyBytes = def.maxBodyBytes > 0 ? def.maxBodyBytes : limits_.maxBodyBytes;
  call.frame = world_.time().frameCount;
  call.postedAt = world_.time().unscaledTime;
  call.request = NewRequest(def.url, this);
  const std::size_t index = calls_.size();
  calls_.push_back(std::move(call));
  std::shared_ptr<HttpRequest> request = calls_.back().request;

  if (std::string why = RefusalReason(def.url); !why.empty()) {
    // A refused call is still recorded, but skips open_ and onPost and waits for Poll like any
    // other result.
    Release(*request);
    HttpTransport::Fail(*request, HttpError::Refused, std::move(why));
    due_.push_back(index);
    return request;
  }
  open_.push_back(index);
  // The index is already open, so the hook may answer at once.
  if (onPost) onPost(*this, index);
  return request;
}

std::vector<std::size_t> FakeHttpTransport::Waiting() const { return open_; }

bool FakeHttpTransport::Answer(std::size_t index, std::int64_t status, std::string body) {
  auto it = std::find(open_.begin(), open_.end(), index);
  if (it == open_.end()) return false;
  open_.erase(it);
  HttpRequest& request = *calls_[index].request;
  Release(request);
  // A body of exactly the limit is accepted.
  if (body.size() > calls_[index].maxBodyBytes) {
    HttpTransport::Fail(request, HttpError::TooLarge,
                        "answer body larger than the limit of " + std::to_string(calls_[index].maxBodyBytes) + " bytes");
  } else {
    HttpTransport::Answer(request, status, std::move(body));
  }
  due_.push_back(index);
  return true;
}

bool FakeHttpTransport::Fail(std::size_t index, HttpError kind, std::string text) {
  auto it = std::find(open_.begin(), open_.end(), index);
  if (it == open_.end()) return false;
  open_.erase(it);
  HttpRequest& request = *calls_[index].request;
  Release(request);
  if (text.empty()) text = "simulated transport failure";
  HttpTransport::Fail(request, kind == HttpError::None ? HttpError::Transport : kind, std::move(text));
  due_.push_back(index);
  return true;
}

void FakeHttpTransport::Poll() {
  const double now = world_.time().unscaledTime;
  // Iterates over a copy because Fail erases from open_.
  for (std::size_t index : std::vector<std::size_t>(open_)) {
    const Call& call = calls_[index];
    if (now - call.postedAt + kTimeEpsilon >= call.effectiveTimeout)
      Fail(index, HttpError::Timeout, "request timed out after " + SecondsText(call.effectiveTimeout) + " s");
  }
  // Handlers may finish further calls; those land in the emptied due_ and wait for the next Poll.
  std::vector<std::size_t> due = std::move(due_);
  due_.clear();
  // This local copy keeps the flag readable even after the transport is destroyed.
  std::shared_ptr<bool> alive = alive_;
  for (std::size_t index : due) {
    std::shared_ptr<HttpRequest> request = calls_[index].request;
    Notify(*request);
    if (!*alive) return;  // a handler replaced or destroyed this transport
  }
}

void FakeHttpTransport::Abort(HttpRequest& request) {
  auto it = std::find_if(open_.begin(), open_.end(), [&](std::size_t i) { return calls_[i].request.get() == &request; });
  if (it != open_.end()) open_.erase(it);
  Release(request);
  HttpTransport::Fail(request, HttpError::Cancelled, "request cancelled");
}

void FakeHttpTransport::CancelAll() {
  for (std::size_t index : std::vector<std::size_t>(open_)) calls_[index].request->Cancel();
  for (std::size_t index : due_) calls_[index].request->Cancel();  // done: only silences it
  due_.clear();
}

// Finished calls still waiting for their notification count as active.
std::size_t FakeHttpTransport::activeCount() const { return open_.size() + due_.size(); }

}  // namespace engine::net
