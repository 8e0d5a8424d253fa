/*
 * Serves a password-style admin dashboard over HTTP and works out the figures it shows. Mount
 * registers one GET route for everything under /dashboard and two POST routes that set and clear
 * the login cookie. An admitted GET yields the page, a static asset or JSON; for the JSON, a fresh
 * snapshot of the store goes through DashboardFigures, which reduces it to totals, funnels,
 * medians and histograms. LevelTemplatesFromScene reads template names in the form the constructor
 * takes, and they decide how levels are grouped. No login state is kept on the server, since the
 * cookie carries the admin token itself.
 */
#include "tools/gm-server/dashboard.h"

#include <httplib.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <utility>

#include "tools/gm-server/admin_token.h"
#include "tools/gm-server/web_assets.h"

namespace gmserver {

namespace {

using nlohmann::json;

// Login, logout and the token check share this name; logout clears the login cookie only because
// both use the same name and path.
constexpr const char* kCookie = "gm_admin";
constexpr int kRejectedShown = 20;
constexpr int kTuningReportsShown = 10;
// Bars of the level funnel; players beyond the last are counted in it.
constexpr int kFunnelLevels = 500;

// "2027-01-02" for a count of days since 1970 (UTC).
std::string DayText(std::int64_t days) {
  const std::time_t t = static_cast<std::time_t>(days * 86400);
  std::tm tm{};
  // The reentrant form fills a local tm, so request threads formatting dates at the same time
  // don't overwrite each other.
  gmtime_r(&t, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

// "2027-01-02T03:04:05Z" for milliseconds since 1970.
std::string TimeText(std::int64_t ms) {
  // Integer division drops the fraction of a second: 1999 ms gives 1970-01-01T00:00:01Z.
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// Takes a copy because sorting reorders it. An even count averages the middle two, so {1, 2, 4,
// 10} gives 3; an empty list gives 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The session-length buckets: [from, to) in seconds; the last has no end.
struct Bucket {
  const char* label;
  std::int64_t from;
};
// Must stay in ascending order: a bucket ends where the next one starts, so a session of exactly
// 30 s belongs to "30-60 s".
constexpr Bucket kSessionBuckets[] = {{"< 10 s", 0},        {"10-30 s", 10},      {"30-60 s", 30},
                                      {"1-2 min", 60},      {"2-5 min", 120},     {"5-10 min", 300},
                                      {"10-30 min", 600},   {"30 min +", 1800}};

// The impressions a session record's "i" text holds, added to `byFormat`; text that is not the
// client's JSON is ignored.
void AddImpressions(const std::string& text, std::map<std::string, std::int64_t>& byFormat) {
  // With exceptions turned off, bad text parses to a discarded value, which fails the is_object
  // test below. The contains test has to come before the const [] lookup, which has no defined
  // result for a missing key.
  const json data = json::parse(text, nullptr, false);
  if (!data.is_object() || !data.contains("impressionDataList") || !data["impressionDataList"].is_array()) return;
  for (const json& item : data["impressionDataList"]) {
    // A malformed entry is skipped alone; the others in the list still count.
    if (!item.is_object() || !item.contains("c") || !item["c"].is_number_integer()) continue;
    const std::int64_t count = item["c"].get<std::int64_t>();
    if (count <= 0) continue;
    std::string format = item.contains("f") && item["f"].is_string() ? item["f"].get<std::string>() : "";
    byFormat[format.empty() ? "unnamed" : format] += count;
  }
}

// Pads to three digits and widens beyond that: 7 gives L007, 1234 gives L1234.
std::string LevelName(int level) {
  char name[16];
  std::snprintf(name, sizeof name, "L%03d", level);
  return name;
}

// The page's security headers: its own files only, never inside another site's frame.
void Protect(httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  // Starts from 'none', so each kind of resource has to be listed. Inline styles work, but inline
  // scripts and anything from another host are blocked; a page that needs them needs a change
  // here.
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
                 "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
}

// The login form, with a line saying why it is shown.
std::string LoginPage(const std::string& note) {
  const WebAsset* page = FindWebAsset("login.html");
  // If the asset is missing, the page is just the note. The note goes in without HTML escaping, so
  // pass fixed text, as the callers here do.
  std::string html(page ? page->bytes : std::string_view("{{note}}"));
  const std::size_t at = html.find("{{note}}");
  if (at != std::string::npos) html.replace(at, 8, note);
  return html;
}

// The value of cookie `name` in a "Cookie" header; empty when it is not there.
std::string CookieValue(const std::string& header, const std::string& name) {
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find(';', start);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(start, end - start);
    // Cookies are separated by "; ", so every part after the first starts with a space; a part of
    // nothing but spaces becomes empty.
    const std::size_t first = part.find_first_not_of(' ');
    part.erase(0, first == std::string::npos ? part.size() : first);
    // Including the "=" makes this match the whole name: "gm_admin2=x" is not taken for
    // "gm_admin". The first match wins.
    if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
    start = end + 1;
  }
  return "";
}

}  // namespace

// Depends on its arguments alone. Every section is present even when there is no data; the funnel
// then has a single bar, level 1, holding all players.
json DashboardFigures(const StoreFigures& s, const std::vector<RejectedRequest>& lastRejected,
                      const std::vector<std::string>& templates) {
  json out;
  json perDay = json::array();
  for (const auto& [day, players] : s.playersPerDay) perDay.push_back({{"day", DayText(day)}, {"players", players}});
  out["players"] = {{"total", s.players}, {"newPerDay", perDay}};

  // Levels: attempts and wins, the highest level each player reached (a won level leads to the
  // next; every player starts at level 1), and per template the wins' times.
  std::int64_t played = 0, won = 0;
  std::map<std::int64_t, int> reached;
  // Templates repeat through the levels: with three of them, levels 1, 2, 3, 4 use indexes 0, 1,
  // 2, 0. The level must be at least 1, or the subtraction goes below zero. Without a list, each
  // level is its own group.
  auto templateOf = [&](int level) {
    return templates.empty() ? LevelName(level)
                             : templates[static_cast<std::size_t>(level - 1) % templates.size()];
  };
  struct TemplateFigures {
    std::int64_t attempts = 0, wins = 0;
    std::vector<double> winSeconds;  // per player and level: the mean time of a won attempt
    // Lowest level seen with this template; 0 means none yet, as levels start at 1.
    int firstLevel = 0;
  };
  std::map<std::string, TemplateFigures> byTemplate;
  for (const StoreFigures::LevelStep& step : s.levelSteps) {
    // Keeps templateOf within its range and guarantees a nonzero divisor for the mean time and the
    // success rate.
    if (step.level < 1 || step.count <= 0) continue;
    played += step.count;
    int& r = reached[step.playerId];
    // Winning level 7 puts the player at 8, while only losing it leaves them at 7. Taking the
    // maximum makes the order of the steps irrelevant.
    r = std::max({r, 1, step.level + (step.status == 1 ? 1 : 0)});
    TemplateFigures& t = byTemplate[templateOf(step.level)];
    if (t.firstLevel == 0 || step.level < t.firstLevel) t.firstLevel = step.level;
    t.attempts += step.count;
    if (step.status == 1) {
      won += step.count;
      t.wins += step.count;
      // 90 seconds over 3 wins adds one value of 30, so replaying a level often doesn't give a
      // player more weight in the median.
      t.winSeconds.push_back(static_cast<double>(step.seconds) / static_cast<double>(step.count));
    }
  }
  out["levels"] = {{"played", played}, {"won", won}};

  // Starting at 1 ensures that funnel[1] exists even when nobody has a level step.
  int highest = 1;
  for (const auto& [player, level] : reached) highest = std::max(highest, level);
  highest = std::min(highest, kFunnelLevels);
  // One extra element lets the index be the level; index 0 stays unused.
  std::vector<std::int64_t> funnel(static_cast<std::size_t>(highest) + 1, 0);
  // Players without a level step are at level 1.
  funnel[1] = s.players - static_cast<std::int64_t>(reached.size());
  for (const auto& [player, level] : reached) funnel[static_cast<std::size_t>(std::min(level, highest))] += 1;
  // Turns "stopped at this level" into "reached at least this level": 5, 3, 2 becomes 10, 5, 2. It
  // must run from the top down, because each sum uses the finished one above it.
  for (int level = highest - 1; level >= 1; --level) funnel[level] += funnel[level + 1];
  json funnelOut = json::array();
  for (int level = 1; level <= highest; ++level) funnelOut.push_back({{"level", level}, {"players", funnel[level]}});
  out["funnel"] = funnelOut;

  // Holds pointers into byTemplate, which must not change until the output is built. Sorting by
  // first level replaces the map's name order with play order; ties can't occur, as a level
  // belongs to one template.
  std::vector<std::pair<std::string, const TemplateFigures*>> ordered;
  for (const auto& [name, t] : byTemplate) ordered.emplace_back(name, &t);
  std::sort(ordered.begin(), ordered.end(),
            [](const auto& a, const auto& b) { return a.second->firstLevel < b.second->firstLevel; });
  json templatesOut = json::array();
  for (const auto& [name, t] : ordered) {
    // The division is sound because an entry exists only once a step with a positive count was
    // added. A template nobody has won reports a median of 0.
    templatesOut.push_back({{"template", name},
                            {"attempts", t->attempts},
                            {"wins", t->wins},
                            {"successRate", static_cast<double>(t->wins) / static_cast<double>(t->attempts)},
                            {"medianSeconds", Median(t->winSeconds)}});
  }
  out["templates"] = templatesOut;

  // Session lengths of both reporting modes, and the ad impressions they carried.
  std::vector<std::int64_t> lengths;
  std::map<std::string, std::int64_t> impressions;
  for (const StoreFigures::Session& session : s.sessions) {
    lengths.push_back(session.seconds);
    AddImpressions(session.impressionData, impressions);
  }
  for (const StoreFigures::LegacySession& session : s.legacySessions) {
    lengths.push_back(session.seconds);
    // Legacy sessions carry plain counts, added under these names to the same map, so they merge
    // with newer records using the same format name. Zero counts create no entry.
    if (session.banner > 0) impressions["Banner"] += session.banner;
    if (session.interstitial > 0) impressions["Interstitial"] += session.interstitial;
    if (session.rewarded > 0) impressions["RewardedVideo"] += session.rewarded;
  }
  json histogram = json::array();
  constexpr std::size_t kBuckets = std::size(kSessionBuckets);
  for (std::size_t b = 0; b < kBuckets; ++b) {
    const std::int64_t from = kSessionBuckets[b].from;
    const bool last = b + 1 == kBuckets;
    // Testing `last` first prevents a read past the end of the bucket table. A negative length
    // falls in no bucket.
    const std::int64_t n = std::count_if(lengths.begin(), lengths.end(), [&](std::int64_t v) {
      return v >= from && (last || v < kSessionBuckets[b + 1].from);
    });
    histogram.push_back({{"label", kSessionBuckets[b].label}, {"fromSeconds", from}, {"sessions", n}});
  }
  std::int64_t total = 0;
  for (std::int64_t v : lengths) total += v;
  out["sessions"] = {{"count", lengths.size()}, {"seconds", total}, {"histogram", histogram}};
  json ads = json::array();
  for (const auto& [format, n] : impressions) ads.push_back({{"format", format}, {"impressions", n}});
  out["adImpressions"] = ads;

  // Quality levels the live tuning settled on, and its newest reports.
  std::map<int, std::vector<double>> finalFps;
  for (const StoreFigures::Performance& p : s.performance)
    finalFps[p.record.qualitySetting].push_back(p.record.finalFps);
  json levels = json::array();
  for (const auto& [quality, fps] : finalFps)
    levels.push_back({{"qualitySetting", quality}, {"reports", fps.size()}, {"medianFinalFps", Median(fps)}});
  json last = json::array();
  // Walks backwards from the end, so the newest reports come first only if the store lists them in
  // order of arrival.
  for (auto it = s.performance.rbegin(); it != s.performance.rend() && last.size() < kTuningReportsShown; ++it)
    last.push_back({{"time", TimeText(it->receivedMs)},
                    {"deviceModel", it->record.deviceModel},
                    {"deviceOs", it->record.deviceOs},
                    {"qualitySetting", it->record.qualitySetting},
                    {"initialFps", it->record.initialFps},
                    {"finalFps", it->record.finalFps}});
  out["quality"] = {{"reports", s.performance.size()}, {"levels", levels}, {"last", last}};

  json groups = json::array();
  for (const StoreFigures::AbGroup& g : s.abGroups)
    groups.push_back({{"abTestId", g.abTestId}, {"abTestGroup", g.abTestGroup}, {"players", g.players}});
  out["abGroups"] = groups;
  out["counts"] = {{"payments", s.payments},
                   {"subscriptions", s.subscriptions},
                   {"pushTokens", s.pushTokens},
                   {"advertiserIds", s.advertiserIds}};
  json rejected = json::array();
  for (const RejectedRequest& r : lastRejected)
    rejected.push_back({{"time", TimeText(r.receivedMs)},
                        {"endpoint", r.endpoint},
                        {"gameId", r.gameId},
                        {"code", r.code},
                        {"reason", r.reason},
                        {"remote", r.remote}});
  out["rejected"] = {{"total", s.rejected}, {"last", rejected}};
  return out;
}

// An unreadable file, malformed JSON or a scene without a suitable list all give an empty result,
// which makes DashboardFigures fall back to names like L001.
std::vector<std::string> LevelTemplatesFromScene(const std::string& sceneFile) {
  std::ifstream in(sceneFile);
  if (!in) return {};
  // Scenes may have // comments.
  const json scene = json::parse(in, nullptr, false, true);
  std::vector<std::string> found;
  // Depth first, members in name order; the first list wins.
  auto walk = [&](const json& node, auto& self) -> bool {
    // The lambda receives itself as `self` because it can't refer to its own name while being
    // defined. Returning true ends the search at every depth.
    if (node.is_object()) {
      for (auto it = node.begin(); it != node.end(); ++it) {
        if (it.key() == "_levelList" && it->is_array()) {
          std::vector<std::string> names;
          for (const json& n : *it)
            if (n.is_string()) names.push_back(n.get<std::string>());
          // Accepts only a non-empty list made up entirely of strings; otherwise the walk carries
          // on, into this list too.
          if (names.size() == it->size() && !names.empty()) {
            found = std::move(names);
            return true;
          }
        }
        if (self(*it, self)) return true;
      }
    } else if (node.is_array()) {
      for (const json& n : node)
        if (self(n, self)) return true;
    }
    return false;
  };
  walk(scene, walk);
  return found;
}

// Registers no routes; that waits for Mount. With secureCookie set, browsers send the cookie back
// only over HTTPS, so a server reached by plain HTTP needs it off.
Dashboard::Dashboard(std::shared_ptr<ServerStore> store, std::string adminToken, std::vector<std::string> templates,
                     bool secureCookie)
    : store_(std::move(store)), token_(std::move(adminToken)), templates_(std::move(templates)),
      secureCookie_(secureCookie) {}

// The handlers capture `this`, so the Dashboard must outlive the server's use of them.
void Dashboard::Mount(httplib::Server& http) {
  // The token from the "Authorization" header, else from the cookie; compared in constant time.
  auto allowed = [this](const httplib::Request& req) {
    const std::string header = req.get_header_value("Authorization");
    // A header that is present settles the matter: a wrong one is refused even if the cookie is
    // right. 7 is the length of "Bearer ".
    if (!header.empty()) return header.rfind("Bearer ", 0) == 0 && ConstantTimeEquals(token_, header.substr(7));
    const std::string cookie = CookieValue(req.get_header_value("Cookie"), kCookie);
    return !cookie.empty() && ConstantTimeEquals(token_, cookie);
  };
  // Page requests get the login form, API and static requests get JSON, both with status 401. It
  // calls Protect itself, so callers return straight after it.
  auto refuse = [](httplib::Response& res, bool page, const std::string& note) {
    Protect(res);
    res.status = 401;
    res.set_header("WWW-Authenticate", "Bearer realm=\"gm-server dashboard\"");
    if (page) {
      res.set_content(LoginPage(note), "text/html; charset=utf-8");
    } else {
      res.set_content(json{{"error", "the admin token is missing or wrong"}}.dump(), "application/json");
    }
  };

  // One route for all GETs under /dashboard puts them behind a single token check. It runs before
  // the path is looked up, so without the token an unknown path answers 401, not 404.
  http.Get(R"(/dashboard(/.*)?)", [this, allowed, refuse](const httplib::Request& req, httplib::Response& res) {
    const std::string& path = req.path;
    const bool api = path.rfind("/dashboard/api/", 0) == 0;
    const bool file = path.rfind("/dashboard/static/", 0) == 0;
    if (!allowed(req)) return refuse(res, !api && !file, "Enter the admin token to see the dashboard.");
    Protect(res);
    if (path == "/dashboard" || path == "/dashboard/") {
      const WebAsset* page = FindWebAsset("dashboard.html");
      res.set_content(std::string(page->bytes), std::string(page->contentType));
    } else if (path == "/dashboard/api/figures") {
      json figures = DashboardFigures(store_->Figures(), store_->LastRejected(kRejectedShown), templates_);
      res.set_content(figures.dump(), "application/json");
    } else if (const WebAsset* asset = file ? FindWebAsset(path.substr(18)) : nullptr;
               asset && asset->name != "login.html" && asset->name != "dashboard.html") {
      // 18, the length of "/dashboard/static/", leaves "app.js" from "/dashboard/static/app.js".
      // The two HTML pages are excluded here: the login page still holds its raw placeholder, and
      // the dashboard has its own path.
      res.set_content(std::string(asset->bytes), std::string(asset->contentType));
    } else {
      res.status = 404;
      res.set_content(json{{"error", "not found"}}.dump(), "application/json");
    }
  });

  http.Post("/dashboard/login", [this, refuse](const httplib::Request& req, httplib::Response& res) {
    httplib::Params form;
    // Any other content type leaves the form empty, which is refused below like a wrong token.
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
      httplib::detail::parse_query_text(req.body, form);
    const auto token = form.find("token");
    // The count test rejects a missing or repeated field, and must come first because `token` may
    // be the end iterator.
    if (form.count("token") != 1 || !ConstantTimeEquals(token_, token->second))
      return refuse(res, true, "That token is not the admin token.");
    Protect(res);
    // The token itself is the cookie's value: the server keeps no sessions, and servers sharing a
    // database and a token file accept each other's.
    res.set_header("Set-Cookie", std::string(kCookie) + "=" + token_ +
                                     "; Path=/dashboard; HttpOnly; SameSite=Strict; Max-Age=604800" +
                                     (secureCookie_ ? "; Secure" : ""));
    // 303 makes the browser follow with a GET, which now carries the cookie; it lasts 604800
    // seconds, or 7 days.
    res.set_redirect("/dashboard", 303);
  });

  // Needs no token, as it only tells the browser to drop its cookie through Max-Age=0. The token
  // stays valid elsewhere, and the redirect ends at the login form.
  http.Post("/dashboard/logout", [this](const httplib::Request&, httplib::Response& res) {
    Protect(res);
    res.set_header("Set-Cookie", std::string(kCookie) + "=; Path=/dashboard; HttpOnly; SameSite=Strict; Max-Age=0" +
                                     (secureCookie_ ? "; Secure" : ""));
    res.set_redirect("/dashboard", 303);
  });
}

}  // namespace gmserver
