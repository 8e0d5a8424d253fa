// Per-frame cost of the HTTP client: what Poll() adds to a frame while transfers wait on a slow
// server, against Poll() with nothing in flight, plus encoding a handshake-sized form.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/net/http_client.h"

namespace {

// A loopback port that takes connections into its backlog and never answers them.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 128);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentListener() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

engine::net::FormFields HandshakeForm() {
  engine::net::FormFields form;
  form.Add("clientApiVersion", "1.2").Add("secretKey", "0123456789abcdef0123456789abcdef").Add("gameId", "4242");
  form.Add("platform", "0").Add("environment", "3").Add("deviceId", "5f1c6a1e-8f0b-4d7e-9b7a-2c1d3e4f5a6b");
  form.Add("userAge", "12").Add("lang", "English").Add("deviceModel", "Desktop PC (x86_64)");
  form.Add("deviceOs", "Linux 6.1 Debian 12").Add("clientVersion", "1.07");
  form.Add("refSource", "NotIntegrated").Add("adjustId", "NotIntegrated");
  return form;
}

// Baseline: a frame's Poll() with nothing to do.
void BM_PollIdle(benchmark::State& state) {
  engine::net::HttpClient client;
  for (auto _ : state) client.Poll();
}
BENCHMARK(BM_PollIdle);

// Poll() while `range(0)` requests wait for an answer that never comes.
void BM_PollWaiting(benchmark::State& state) {
  engine::LogCapture quiet;
  SilentListener listener;
  engine::net::HttpClient client;
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/tracker/initialize";
  std::vector<std::shared_ptr<engine::net::HttpRequest>> requests;
  for (int i = 0; i < state.range(0); ++i) requests.push_back(client.Post({.url = url, .form = HandshakeForm()}));
  for (int i = 0; i < 50; ++i) client.Poll();  // connections made and requests sent
  for (auto _ : state) client.Poll();
  state.counters["inFlight"] = static_cast<double>(client.activeCount());
}
BENCHMARK(BM_PollWaiting)->Arg(1)->Arg(16);

void BM_EncodeHandshakeForm(benchmark::State& state) {
  const engine::net::FormFields form = HandshakeForm();
  for (auto _ : state) benchmark::DoNotOptimize(form.Encode());
}
BENCHMARK(BM_EncodeHandshakeForm);

}  // namespace
