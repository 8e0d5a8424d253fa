// gm-server: the development backend for the game client. Exit status: 0 after SIGINT/SIGTERM,
// 2 for bad options or config, 3 when the database cannot be opened, 4 when it cannot listen. On
// SIGINT/SIGTERM it stops taking connections and answers the requests it has already read first.

#include <signal.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/gm-server/admin_token.h"
#include "tools/gm-server/dashboard.h"
#include "tools/gm-server/gm_server.h"

namespace {

// Written by the signal handler and polled by main, hence atomic.
std::atomic<bool> gStop{false};

// Does no more than set the flag, because very few functions may be called inside a signal
// handler; main does the actual stopping.
void OnSignal(int) { gStop = true; }

// Whole MiB where the size divides evenly, else KiB rounded down: 1 << 20 gives "1 MiB", 16 << 10
// gives "16 KiB", and one and a half MiB gives "1536 KiB".
std::string Bytes(std::size_t n) {
  return n % (1 << 20) == 0 ? std::to_string(n >> 20) + " MiB" : std::to_string(n >> 10) + " KiB";
}

// %g drops trailing zeros, so 5.0 prints as "5 s" and 2.5 as "2.5 s".
std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", s);
  return text;
}

// "ENDPOINT:MODE:COUNT[:DELAY_MS]" into an injected fault.
bool ParseFault(const std::string& text, gmserver::GmServer& server, std::string& error) {
  // Splits at every colon and keeps empty parts, so "a::1" has three parts with an empty mode.
  // There is at least one part, even for an empty text.
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
    parts.push_back(text.substr(start, colon - start));
  parts.push_back(text.substr(start));
  gmserver::FaultMode mode;
  bool known = false;
  for (const std::string& e : gmserver::GmServer::Endpoints()) known = known || (!parts.empty() && parts[0] == e);
  // The order matters: the number of parts is checked first, so parts[1] exists by the time the
  // mode is parsed.
  if (parts.size() < 3 || parts.size() > 4 || !known || !gmserver::ParseFaultMode(parts[1], mode)) {
    error = "--fail " + text + ": expected ENDPOINT:MODE:COUNT[:DELAY_MS] with MODE close, http500, code-1, "
            "malformed or delay";
    return false;
  }
  try {
    // std::stoi throws on text that does not start with a number and on values too big for an int.
    // Out-of-range counts and delays throw as well, so all of them share the message below.
    int count = std::stoi(parts[2]);
    int delay = parts.size() == 4 ? std::stoi(parts[3]) : 0;
    if (count < 1 || delay < 0) throw std::out_of_range("range");
    server.InjectFault(parts[0], mode, count, delay);
  } catch (const std::exception&) {
    error = "--fail " + text + ": COUNT must be at least 1 and DELAY_MS not negative";
    return false;
  }
  return true;
}

}  // namespace

// Checks run from cheap to costly: options, address and config come before the database is opened,
// and the port is taken last, so a wrong option leaves nothing behind.
int main(int argc, char** argv) {
  CLI::App app{"Development backend for the Varnhold game client"};
  std::string configFile = "tools/gm-server/gm-server.json";
  std::string dbFile = "gm-server.sqlite";
  std::string secretKeyFile;
  std::string portFile;
  std::vector<std::string> faults;
  std::string adminTokenFile;
  std::string contentDir = "content";
  gmserver::GmServerDef def;
  app.add_option("--port", def.port, "TCP port (0: any free port)")->capture_default_str();
  app.add_flag("--any-port-if-busy", def.anyPortIfBusy, "Take a free port when --port is in use");
  app.add_option("--port-file", portFile, "Write the port listened on to this file");
  app.add_option("--host", def.host, "Address to listen on (plain HTTP only when every address it resolves to is loopback)")
      ->capture_default_str();
  app.add_option("--db", dbFile,
                 "Database: sqlite:PATH (or a bare PATH) or postgresql://USER@HOST:PORT/NAME (the database must "
                 "exist; the server makes its tables)")
      ->envname("GM_SERVER_DB")
      ->capture_default_str();
  app.add_option("--config", configFile, "Config file (games, settings)")->capture_default_str();
  app.add_option("--secret-key-file", secretKeyFile, "Key file (mode 0600) for every game, instead of the config's");
  app.add_option("--base-path", def.basePath, "Path the endpoints live under")->capture_default_str();
  app.add_option("--tls-cert", def.tlsCertFile, "PEM certificate: serve HTTPS");
  app.add_option("--tls-key", def.tlsKeyFile, "PEM private key for --tls-cert");
  app.add_option("--fail", faults, "ENDPOINT:MODE:COUNT[:DELAY_MS] fault for the next requests (repeatable)");
  app.add_flag("--test-control", def.testControl, "Accept faults at POST <base>/_test/fault");
  app.add_option("--admin-token-file", adminTokenFile,
                 "The dashboard's admin token (mode 0600), made with a random token when missing (default: "
                 "gm-admin.token beside a SQLite database, else in the current folder)");
  app.add_option("--content", contentDir, "The game's content folder: the dashboard reads the level templates' "
                                          "order from its boot scene (none found: each level is its own)")
      ->capture_default_str();
  // The leading "!" makes this a negated flag: giving --quiet sets logRequests to false.
  app.add_flag("!--quiet", def.logRequests, "Do not log each request");
  const gmserver::ConnectionLimits& limits = def.limits;
  // Built from the limits themselves, so the help text follows when a default changes.
  app.footer("Limits:\n"
             "  request bodies up to " + Bytes(limits.maxBodyBytes) +
             " as decoded (chunked, gzip); a larger one gets 413 as soon as it shows, before the rest is read\n"
             "  request heads up to " + Bytes(limits.maxHeadBytes) + ", complete within " + Seconds(limits.headSeconds) +
             " of their first byte; bodies complete within " + Seconds(limits.bodySeconds) + " after the head\n"
             "  a connection with no request under way closes after " + Seconds(limits.idleSeconds) + "\n"
             "  at most " + std::to_string(limits.maxConnections) +
             " connections (a new one closes the one waiting longest), " + std::to_string(limits.workers) +
             " requests answered at a time");
  // The macro returns from main by itself for --help and for options that do not parse, so the
  // code below sees parsed options only.
  CLI11_PARSE(app, argc, argv);

  const bool tls = !def.tlsCertFile.empty() && !def.tlsKeyFile.empty();
  // Exactly one of the two was given. This is an error rather than a fall back to plain HTTP,
  // which the user did not ask for.
  if (def.tlsCertFile.empty() != def.tlsKeyFile.empty()) {
    std::fprintf(stderr, "gm-server: --tls-cert and --tls-key go together\n");
    return 2;
  }
  std::string error;
  // HttpFront::Bind has the same rule; testing it here gives a message that names the options to
  // use, before a database is opened.
  if (!tls && !gmserver::ResolvesToLoopbackOnly(def.host, error)) {
    // Secret keys travel in every body: in clear text they stay on this machine.
    std::fprintf(stderr, "gm-server: plain HTTP only on a loopback address (%s); use --tls-cert/--tls-key for %s\n",
                 error.c_str(), def.host.c_str());
    return 2;
  }
  gmserver::ServerConfig config;
  if (!gmserver::LoadServerConfig(configFile, secretKeyFile, config, error)) {
    std::fprintf(stderr, "gm-server: %s\n", error.c_str());
    return 2;
  }
  // One database connection per worker thread.
  std::shared_ptr<gmserver::ServerStore> store = gmserver::ServerStore::Open(dbFile, def.limits.workers);
  if (!store->ok()) {
    std::fprintf(stderr, "gm-server: %s\n", store->error().c_str());
    return 3;
  }
  const std::filesystem::path tokenFile =
      adminTokenFile.empty() ? gmserver::DefaultAdminTokenFile(dbFile) : std::filesystem::path(adminTokenFile);
  // The token goes into `def`, so this has to come before the server is built from it.
  if (!gmserver::LoadOrMakeAdminToken(tokenFile, def.adminToken, error)) {
    std::fprintf(stderr, "gm-server: %s\n", error.c_str());
    return 2;
  }
  def.levelTemplates = gmserver::LevelTemplatesFromScene(contentDir + "/Scenes/Boot.json");
  gmserver::GmServer server(std::move(config), store, def);
  // Faults are set before Start, so that they already apply to the very first request.
  for (const std::string& f : faults) {
    if (!ParseFault(f, server, error)) {
      std::fprintf(stderr, "gm-server: %s\n", error.c_str());
      return 2;
    }
  }
  if (!server.Start(error)) {
    std::fprintf(stderr, "gm-server: %s\n", error.c_str());
    return 4;
  }
  // Written after Start, when the real port is known even if --port was 0. A script can wait for
  // this file to learn where to connect.
  if (!portFile.empty()) {
    std::ofstream(portFile) << server.port() << "\n";
  }
  // A PostgreSQL URL can carry a password, so the database name is masked before it is printed.
  std::printf("gm-server: listening on %s, store %s\n", server.BaseUrl().c_str(),
              gmserver::MaskDbPassword(dbFile).c_str());
  std::printf("gm-server: dashboard at %s, admin token in %s\n", server.DashboardUrl().c_str(),
              std::filesystem::absolute(tokenFile).string().c_str());
  // Output to a pipe or file is buffered in blocks, so without this a program waiting for these
  // lines might not see them while the server runs.
  std::fflush(stdout);

  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.Stop();
  std::printf("gm-server: stopped\n");
  return 0;
}
