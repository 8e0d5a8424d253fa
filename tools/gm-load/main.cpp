// gm-load: a bounded load on one or more gm-servers on this machine, by simulated installs that
// make the game client's own sequence of requests, then a check of the database against what was
// sent. Exit status: 0 when every request succeeded and the database holds exactly what was sent,
// 1 otherwise, 2 for bad options.
//
// Each install makes its handshake on every server (the id must be the same), then, until the
// time or request limit: a batch of progress steps; every 4th round a session report, the same
// report again (as after a lost answer), and its confirmation; every 8th round the attribute
// reports (payment, push token, A/B test, advertising id). Its requests go to the servers in turn.

#include <httplib.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "sdk/gm/secret_key_file.h"
#include "tools/gm-server/http_front.h"
#include "tools/gm-server/server_store.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// host is kept without the brackets of an IPv6 address. basePath keeps its leading slash, or is
// empty when the URL ends at the port; Send puts "/" and the endpoint after it.
struct Server {
  std::string host;
  int port = 0;
  std::string basePath;
};

// "http://HOST:PORT/BASE" of a server on a loopback address; false with a reason otherwise.
bool ParseServer(const std::string& url, Server& out, std::string& error) {
  const std::string scheme = "http://";
  if (url.rfind(scheme, 0) != 0) {
    error = url + ": expected http://HOST:PORT/BASE";
    return false;
  }
  const std::size_t slash = url.find('/', scheme.size());
  const std::string authority = url.substr(scheme.size(), slash == std::string::npos ? std::string::npos : slash - scheme.size());
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string::npos) {
    error = url + ": the port is missing";
    return false;
  }
  out.host = authority.substr(0, colon);
  // "[::1]:8080" gives the host "[::1]" here, since the last colon is the one before the port; the
  // client and the loopback check get "::1".
  if (out.host.size() > 2 && out.host.front() == '[') out.host = out.host.substr(1, out.host.size() - 2);
  try {
    out.port = std::stoi(authority.substr(colon + 1));
  } catch (const std::exception&) {
    // stoi throws both on text without a number and on a number too large for int. Port 0 stands
    // for both and is refused by the range check below.
    out.port = 0;
  }
  out.basePath = slash == std::string::npos ? "" : url.substr(slash);
  if (out.port <= 0 || out.port > 65535) {
    error = url + ": the port is not a number";
    return false;
  }
  // Load goes to this machine only.
  if (!gmserver::ResolvesToLoopbackOnly(out.host, error)) {
    error = url + ": only loopback servers are loaded (" + error + ")";
    return false;
  }
  return true;
}

// Latencies and errors of one endpoint.
struct EndpointStats {
  // Holds one entry per request, failed ones included, so its size is also the request count that
  // main prints.
  std::vector<double> ms;
  std::int64_t errors = 0;
};

// What one install sent and must find stored.
struct InstallRecord {
  std::string deviceId;
  std::int64_t playerId = 0;
  bool idsAgree = true;
  // Keyed by step name and status, so a won and a lost "L007" are two entries. The map's order,
  // name first and then status, is the order Verify expects of the store.
  std::map<std::pair<std::string, std::int32_t>, std::pair<std::int64_t, std::int64_t>> progress;  // count, duration
  std::int64_t sessions = 0;
  std::int64_t confirmed = 0;
  std::int64_t payments = 0;
  // The last values a server accepted; empty means none was, and Verify then leaves the field out.
  std::string pushToken, advertiserId;
};

// Each Install keeps a reference to the one Options object, so it must be complete before the
// first Install is made, stay unchanged while the threads run, and outlive them.
struct Options {
  std::vector<Server> servers;
  int installs = 64;
  double seconds = 20;
  std::int64_t maxRequests = 2000000;
  int gameId = 1;
  std::string key;
};

// One simulated player, driven by one thread. Nothing here is locked: record, stats and failed
// belong to that thread until main has joined it. The request budget is the only thing installs
// change together, and it is atomic.
class Install {
 public:
  Install(const Options& options, int index, const std::string& runId, std::atomic<std::int64_t>& budget,
          Clock::time_point end)
      : options_(options), budget_(budget), end_(end), random_(static_cast<unsigned>(index) * 7919u + 17u) {
    record.deviceId = "load-" + runId + "-" + std::to_string(index);
    for (const Server& s : options.servers) {
      auto c = std::make_unique<httplib::Client>(s.host, s.port);
      c->set_connection_timeout(5, 0);
      c->set_read_timeout(10, 0);
      c->set_keep_alive(true);
      // As the game's own client: a request's head and body go out without waiting for an acknowledgement.
      c->set_tcp_nodelay(true);
      // Client i must stay the one for options.servers[i]: Send takes the connection from one list
      // and the base path from the other by the same index.
      clients_.push_back(std::move(c));
    }
    // Installs start on different servers, so the load is spread from the first round: with 2
    // servers, install 4 begins at server 0 and install 5 at server 1.
    next_ = static_cast<std::size_t>(index);
  }

  void Run() {
    // The handshakes name their server and take nothing from the budget. All send the same device
    // id, so servers that share a database must answer with the same player id; a different one is
    // noted for Verify.
    for (std::size_t s = 0; s < clients_.size(); ++s) {
      const json a = Send("initialize", InitForm(), s);
      const std::int64_t id = a.value("playerId", std::int64_t{0});
      if (id == 0) return;
      if (record.playerId != 0 && id != record.playerId) record.idsAgree = false;
      record.playerId = id;
    }
    // Rounds 0 to 7 make 18 requests: 8 progress batches, 3 session requests in each of rounds 3
    // and 7, and 4 attribute requests in round 7. They take 11 units of the budget, one for each
    // Continue that let something start.
    for (int round = 0; Continue(); ++round) {
      SendProgress();
      if (round % 4 == 3 && Continue()) SendSessions(round);
      if (round % 8 == 7 && Continue()) SendAttributes(round);
    }
  }

  InstallRecord record;
  std::map<std::string, EndpointStats> stats;
  bool failed = false;

 private:
  // The order matters: a failed or timed-out install stops before fetch_sub and takes no unit from
  // the others. fetch_sub returns the value before the subtraction, so a budget of 1 lets one
  // caller through and the next sees 0. The counter may go below zero, which still reads as spent.
  // A unit pays for a whole group of requests, and a group once begun is not cut short by the time
  // limit.
  bool Continue() { return !failed && Clock::now() < end_ && budget_.fetch_sub(1) > 0; }

  httplib::Params Frame() const {
    return {{"clientApiVersion", "1.2"}, {"gameId", std::to_string(options_.gameId)}, {"secretKey", options_.key}};
  }
  // Params is a multimap: emplace adds a second value under a name that is already there and does
  // not replace it, so callers add only fields that Frame and Player have not set.
  httplib::Params Player() const {
    httplib::Params f = Frame();
    f.emplace("playerId", std::to_string(record.playerId));
    return f;
  }
  httplib::Params InitForm() const {
    httplib::Params f = Frame();
    for (const auto& [k, v] : std::initializer_list<std::pair<const char*, std::string>>{
             {"platform", "0"}, {"environment", "3"}, {"deviceId", record.deviceId}, {"userAge", "0"},
             {"lang", "English"}, {"deviceModel", "LoadDesktop"}, {"deviceOs", "Linux"}, {"clientVersion", "1.0"},
             {"refSource", "NotIntegrated"}, {"adjustId", "NotIntegrated"}})
      f.emplace(k, v);
    return f;
  }

  // One request to the next server in turn (or to `server`); the answer when it succeeded, else
  // null with the error counted and the install stopped: what a failed request stored is unknown.
  json Send(const std::string& endpoint, const httplib::Params& form, std::size_t server = SIZE_MAX) {
    // Only calls without a fixed server move next_ on. With two or more servers, a request and the
    // one after it therefore reach different servers, which must see each other's writes.
    const std::size_t s = server == SIZE_MAX ? next_++ % clients_.size() : server;
    const auto start = Clock::now();
    httplib::Result r = clients_[s]->Post((options_.servers[s].basePath + "/" + endpoint).c_str(), form);
    EndpointStats& st = stats[endpoint];
    st.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // Without exceptions, a body that is not JSON parses to a discarded value. Like the null of a
    // missing answer or another HTTP status, it is no object and fails the next check.
    json answer = r && r->status == 200 ? json::parse(r->body, nullptr, false) : json();
    // The default of -99 makes an object without a return code count as a failure.
    if (!answer.is_object() || answer.value("ServerReturnCode", -99) != 0) {
      ++st.errors;
      failed = true;
      return json();
    }
    return answer;
  }

  void SendProgress() {
    json steps = json::array();
    const int n = 1 + static_cast<int>(random_() % 3);
    // Kept beside the JSON so that the totals grow only after the server has accepted the whole
    // batch.
    std::vector<std::tuple<std::string, std::int32_t, std::int64_t, std::int64_t>> sent;
    for (int i = 0; i < n; ++i) {
      char name[8];
      // At most "L020", which fits the buffer with its terminator. With only 20 names and 2
      // statuses the same step comes up again and again, which makes the server add to rows it
      // already has.
      std::snprintf(name, sizeof name, "L%03u", 1 + static_cast<unsigned>(random_() % 20));
      const auto status = static_cast<std::int32_t>(random_() % 2);
      const auto count = static_cast<std::int64_t>(1 + random_() % 3);
      const auto duration = static_cast<std::int64_t>(random_() % 60);
      steps.push_back({{"stepName", name}, {"stepCount", count}, {"stepDuration", duration}, {"status", status}});
      sent.emplace_back(name, status, count, duration);
    }
    httplib::Params f = Player();
    f.emplace("progress", steps.dump());
    if (Send("updatePlayerProgress", f).is_null()) return;
    for (const auto& [name, status, count, duration] : sent) {
      // One batch may hold the same step twice: "L007" won with count 2 and duration 30, then with
      // count 1 and duration 10, adds up to 3 and 40.
      auto& total = record.progress[{name, status}];
      total.first += count;
      total.second += duration;
    }
  }

  void SendSessions(int round) {
    json list = json::array();
    // The player id, round and position make each key unique: player 17 sends "17_3_0" and
    // "17_3_1" in round 3. The repeated report carries the same keys, by which the server can tell
    // it from a new one.
    for (int i = 0; i < 2; ++i)
      list.push_back({{"k", std::to_string(record.playerId) + "_" + std::to_string(round) + "_" + std::to_string(i)},
                      {"d", 30 + i},
                      {"i", "{}"}});
    httplib::Params f = Player();
    f.emplace("sessionData", json{{"impressionDataList", list}}.dump());
    const json answer = Send("updateSessionData", f);
    if (answer.is_null()) return;
    // Counted once, before the repeat. A server that stored the repeat as well would hold 4
    // sessions where Verify expects 2.
    record.sessions += 2;
    // The same report again, as a client sends it when the first answer was lost: stored once.
    if (Send("updateSessionData", f).is_null()) return;
    std::string keys;
    // The keys come from the first answer, not from the list sent, and are joined by commas:
    // "17_3_0,17_3_1".
    for (const json& k : answer.value("Keys", json::array())) keys += (keys.empty() ? "" : ",") + k.get<std::string>();
    httplib::Params confirm = Frame();
    confirm.emplace("keys", keys);
    if (!Send("updateSessionDataSuccess", confirm).is_null()) record.confirmed += 2;
  }

  void SendAttributes(int round) {
    const std::string tag = std::to_string(round);
    httplib::Params payment = Player();
    for (const auto& [k, v] : std::initializer_list<std::pair<const char*, std::string>>{
             {"isSubscription", "0"}, {"receipt", "receipt-" + tag}, {"price", "0.99"}, {"currency", "EUR"},
             {"userInitiated", "1"}})
      payment.emplace(k, v);
    // Each request must succeed before the next is sent, and its value enters the record only
    // then, so the record never names something a server refused.
    if (Send("payment", payment).is_null()) return;
    ++record.payments;
    httplib::Params push = Player();
    push.emplace("pushToken", "token-" + tag);
    if (Send("updatePlayerPushAttributes", push).is_null()) return;
    record.pushToken = "token-" + tag;
    httplib::Params ab = Player();
    ab.emplace("abTestId", "1");
    ab.emplace("abTestGroup", std::to_string(round % 2));
    if (Send("updatePlayerAbTestAttributes", ab).is_null()) return;
    httplib::Params ad = Player();
    ad.emplace("advertiserId", "ad-" + tag);
    if (!Send("updatePlayerAdvertiserId", ad).is_null()) record.advertiserId = "ad-" + tag;
  }

  const Options& options_;
  std::atomic<std::int64_t>& budget_;
  Clock::time_point end_;
  std::mt19937 random_;
  std::vector<std::unique_ptr<httplib::Client>> clients_;
  std::size_t next_ = 0;
};

double Percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  // Rounds the rank down: for 100 values and p = 0.99 it is 0.99 * 99 = 98.01, so index 98, the
  // second largest.
  const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  // Puts the value of that rank in its place without a full sort. This reorders the caller's
  // vector, which is why it is taken by a non-const reference.
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at), v.end());
  return v[at];
}

// Compares what each install sent with what the database holds; prints each difference.
std::int64_t Verify(gmserver::ServerStore& store, int gameId, const std::vector<std::unique_ptr<Install>>& installs) {
  std::int64_t wrong = 0, steps = 0, sessions = 0;
  // Values are compared as text, so one helper serves ids, counts and tokens. Differences past the
  // twentieth are still counted but no longer printed.
  auto differ = [&](const InstallRecord& r, const char* what, const std::string& sent, const std::string& stored) {
    if (sent == stored) return;
    ++wrong;
    if (wrong <= 20)
      std::printf("gm-load: %s: %s sent %s, stored %s\n", r.deviceId.c_str(), what, sent.c_str(), stored.c_str());
  };
  for (const auto& install : installs) {
    const InstallRecord& r = install->record;
    if (r.playerId == 0) continue;
    differ(r, "player id", std::to_string(r.playerId), std::to_string(store.FindPlayer(gameId, r.deviceId)));
    // The two texts are fixed and unequal, so this always counts as a difference.
    if (!r.idsAgree) differ(r, "player id", "one id", "ids that differ between servers");
    std::vector<gmserver::ProgressStep> expected;
    for (const auto& [key, total] : r.progress) expected.push_back({key.first, total.first, total.second, key.second});
    const std::vector<gmserver::ProgressStep> got = store.Progress(r.playerId);
    steps += static_cast<std::int64_t>(expected.size());
    // Compares element by element, so the order counts as well as the totals. The words "not the
    // same totals" keep the two texts unequal even when both sides have the same number of steps.
    if (got != expected)
      differ(r, "progress totals", std::to_string(expected.size()) + " steps",
             std::to_string(got.size()) + " steps, not the same totals");
    sessions += r.sessions;
    differ(r, "sessions", std::to_string(r.sessions), std::to_string(store.SessionCount(r.playerId, false)));
    differ(r, "confirmed sessions", std::to_string(r.confirmed), std::to_string(store.SessionCount(r.playerId, true)));
    differ(r, "payments", std::to_string(r.payments), std::to_string(store.Payments(r.playerId).size()));
    if (!r.pushToken.empty()) differ(r, "push token", r.pushToken, store.PushToken(r.playerId).value_or("none"));
    if (!r.advertiserId.empty())
      differ(r, "advertising id", r.advertiserId, store.AdvertiserId(r.playerId).value_or("none"));
  }
  std::printf("gm-load: database check: %zu installs, %lld progress totals, %lld sessions: %s\n", installs.size(),
              static_cast<long long>(steps), static_cast<long long>(sessions),
              wrong == 0 ? "exact" : (std::to_string(wrong) + " differences").c_str());
  return wrong;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Bounded load on gm-servers on this machine, then a check of their database"};
  std::vector<std::string> urls;
  std::string keyFile, db;
  Options options;
  app.add_option("--server", urls, "http://HOST:PORT/tracker of a server on a loopback address (repeatable)")
      ->required();
  app.add_option("--secret-key-file", keyFile, "The game's key file (mode 0600)")->required();
  app.add_option("--db", db, "The servers' database (as gm-server's --db), checked after the run");
  app.add_option("--game-id", options.gameId, "The game the installs are")->capture_default_str();
  app.add_option("--installs", options.installs, "Simulated installs, each on a thread of its own")
      ->check(CLI::Range(1, 1024))
      ->capture_default_str();
  app.add_option("--seconds", options.seconds, "Time limit")->check(CLI::Range(0.1, 600.0))->capture_default_str();
  app.add_option("--max-requests", options.maxRequests, "Limit on the rounds of all installs together")
      ->check(CLI::Range(std::int64_t{1}, std::int64_t{100000000}))
      ->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  std::string error;
  for (const std::string& url : urls) {
    Server s;
    if (!ParseServer(url, s, error)) {
      std::fprintf(stderr, "gm-load: %s\n", error.c_str());
      return 2;
    }
    options.servers.push_back(s);
  }
  if (!KelvoGM::ReadSecretKeyFile(keyFile, options.key, error)) {
    std::fprintf(stderr, "gm-load: %s\n", error.c_str());
    return 2;
  }
  std::shared_ptr<gmserver::ServerStore> store;
  // Opened before any load is sent, so a wrong database ends the run at once with status 2.
  // Without --db the store stays null, Verify is left out and the exit status rests on the request
  // errors alone.
  if (!db.empty()) {
    store = gmserver::ServerStore::Open(db, 1);
    if (!store->ok()) {
      std::fprintf(stderr, "gm-load: %s\n", store->error().c_str());
      return 2;
    }
  }

  // Devices of this run only, whatever earlier runs left in the database.
  const std::string runId = std::to_string(std::random_device{}()) + std::to_string(::getpid());
  std::atomic<std::int64_t> budget{options.maxRequests};
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
  std::vector<std::unique_ptr<Install>> installs;
  for (int i = 0; i < options.installs; ++i)
    installs.push_back(std::make_unique<Install>(options, i, runId, budget, end));
  std::vector<std::thread> threads;
  // The lambda refers to the vector's element, so installs must be complete before the first
  // thread starts and must not grow until all are joined.
  for (auto& install : installs) threads.emplace_back([&install] { install->Run(); });
  for (std::thread& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  std::map<std::string, EndpointStats> all;
  for (const auto& install : installs) {
    for (auto& [endpoint, st] : install->stats) {
      EndpointStats& a = all[endpoint];
      a.ms.insert(a.ms.end(), st.ms.begin(), st.ms.end());
      a.errors += st.errors;
    }
  }
  std::int64_t errors = 0, requests = 0;
  std::vector<double> every;
  std::printf("gm-load: %d installs on %zu servers for %.1f s\n", options.installs, options.servers.size(), elapsed);
  std::printf("%-30s %9s %10s %9s %9s %7s\n", "endpoint", "requests", "req/s", "p50 ms", "p99 ms", "errors");
  for (auto& [endpoint, st] : all) {
    errors += st.errors;
    requests += static_cast<std::int64_t>(st.ms.size());
    // The summary line needs percentiles over all requests together; they cannot be worked out
    // from those of the endpoints.
    every.insert(every.end(), st.ms.begin(), st.ms.end());
    const double n = static_cast<double>(st.ms.size());
    const double p50 = Percentile(st.ms, 0.50), p99 = Percentile(st.ms, 0.99);
    std::printf("%-30s %9.0f %10.1f %9.2f %9.2f %7lld\n", endpoint.c_str(), n, n / elapsed, p50, p99,
                static_cast<long long>(st.errors));
  }
  const double p50 = Percentile(every, 0.50), p99 = Percentile(every, 0.99);
  std::printf("%-30s %9lld %10.1f %9.2f %9.2f %7lld\n", "all", static_cast<long long>(requests),
              static_cast<double>(requests) / elapsed, p50, p99, static_cast<long long>(errors));
  std::int64_t wrong = 0;
  if (store) wrong = Verify(*store, options.gameId, installs);
  return errors == 0 && wrong == 0 ? 0 : 1;
}
