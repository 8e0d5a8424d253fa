#pragma once
// The server's own connection handling in front of its HTTP library. One thread accepts
// connections up to a cap and reads every request's head and body as the bytes arrive, under
// deadlines and a body limit, and checks that the body's framing has only one reading; whole
// requests go to a few worker threads. A slow or idle connection costs a socket and a small
// buffer, never a worker, so it cannot keep other requests waiting.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;

namespace gmserver {

// Limits of the connection handling; the defaults are the server's.
struct ConnectionLimits {
  std::size_t maxBodyBytes = 1 << 20;   // a request body, after chunked and gzip decoding
  std::size_t maxHeadBytes = 16 << 10;  // request line and headers
  int maxConnections = 256;             // at the cap, the longest-waiting connection is closed
  int workers = 8;                      // requests answered at the same time
  double idleSeconds = 5;               // open with no request under way
  double headSeconds = 5;               // from a request's first byte to the end of its head
  double bodySeconds = 10;              // from the end of the head to the end of the body
  double writeSeconds = 5;              // to send an answer
};

// One whole request: its head, with one "Content-Length" for the decoded body when there is a
// body, then the body.
struct FrontRequest {
  std::string text;
  std::string remoteAddr;
  int remotePort = 0;
  std::string localAddr;
  int localPort = 0;
};

// True when every address `host` resolves to is a loopback address; otherwise false with a
// reason (also when it does not resolve).
bool ResolvesToLoopbackOnly(const std::string& host, std::string& error);

class HttpFront {
 public:
  // Answers one request on a worker thread: the bytes to send; `close` ends the connection after.
  using Handler = std::function<std::string(const FrontRequest& request, bool& close)>;

  HttpFront(ConnectionLimits limits, Handler handler);
  ~HttpFront();
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  // Serves HTTPS with this PEM certificate chain and key; call before Bind. False with a reason.
  bool UseTls(const std::string& certFile, const std::string& keyFile, std::string& error);
  // Listens on host:port (0: any free port). Plain HTTP only when every address of `host` is
  // loopback. False with a reason.
  bool Bind(const std::string& host, int port, std::string& error);
  // The port listened on, after Bind.
  int port() const { return port_; }
  // Serves until Stop().
  void Serve();
  // Makes Serve return once the requests already read are answered; from any thread, also before
  // Serve started.
  void Stop();

 private:
  struct Connection;
  enum class Step { Wait, Dispatch, Close };

  void Accept();
  void MakeRoom();
  Step Progress(Connection& c);
  Step Parse(Connection& c);
  void Refuse(Connection& c, int status);
  void TakeBack();
  void Work();

  ConnectionLimits limits_;
  Handler handler_;
  ssl_ctx_st* tls_ = nullptr;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> busy_{0};  // connections with a worker, or waiting for one
  std::map<int, std::unique_ptr<Connection>> open_;  // the serving thread's own, by socket

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::unique_ptr<Connection>> requests_;  // for the workers
  std::deque<std::unique_ptr<Connection>> answered_;  // back to the serving thread
  std::vector<std::thread> workers_;
};

}  // namespace gmserver
