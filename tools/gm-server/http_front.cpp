/*
 * Accepts sockets, reads whole HTTP requests off them and has worker threads answer them. Serve
 * runs the polling thread: Accept puts new connections in open_, Progress reads bytes, and Parse
 * turns them into a request. A finished one moves through requests_ to Work, which runs the
 * handler, sends the answer and hands the connection back through answered_ to TakeBack. A
 * connection thus belongs to one thread at a time; mutex_ guards the two queues, and an eventfd
 * wakes the poll. UseTls comes before Bind, because Bind takes a non-loopback address only once a
 * certificate is loaded.
 */
#include "tools/gm-server/http_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace gmserver {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxChunkLine = 1024;     // a chunk-size line with its extensions
constexpr std::size_t kLingerBytes = 16 << 20;  // read and dropped after a refusal, so that the client sees it
constexpr double kLingerSeconds = 2;

// Deadlines use the steady clock, so a change of the system time neither cuts a connection off nor
// keeps it open.
Clock::time_point After(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Changes ASCII letters only and ignores the locale, which is what header names and the tokens
// compared here need.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

const char* Reason(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    default: return "Error";
  }
}

bool IsLoopback(const sockaddr* a) {
  if (a->sa_family == AF_INET) {
    return (ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr) >> 24) == 127;
  }
  if (a->sa_family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
  }
  return false;
}

// For a family other than IPv4 and IPv6 the text is empty and `port` keeps its value.
std::string AddressText(const sockaddr* a, int* port = nullptr) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(a);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    if (port) *port = ntohs(v4->sin_port);
  } else if (a->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    if (port) *port = ntohs(v6->sin6_port);
  }
  return text;
}

// Owns the getaddrinfo list, so that every return path of Bind and ResolvesToLoopbackOnly frees
// it.
struct AddrInfo {
  addrinfo* list = nullptr;
  ~AddrInfo() {
    if (list) freeaddrinfo(list);
  }
};

// Resolves host (and port, when not null); false with a reason.
bool Resolve(const std::string& host, const char* port, AddrInfo& out, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type, so that an address is not listed once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = port ? AI_PASSIVE : 0;
  if (host.empty()) {
    error = "no address to listen on";
    return false;
  }
  const int rc = getaddrinfo(host.c_str(), port, &hints, &out.list);
  if (rc != 0) {
    error = host + " does not resolve: " + gai_strerror(rc);
    return false;
  }
  return true;
}

bool AllLoopback(const std::string& host, const addrinfo* list, std::string& error) {
  for (const addrinfo* a = list; a; a = a->ai_next) {
    if (!IsLoopback(a->ai_addr)) {
      error = host + " resolves to " + AddressText(a->ai_addr) + ", which is not a loopback address";
      return false;
    }
  }
  return true;
}

// What a request head says about its body; `status` is the refusal when it is not 0.
struct Framing {
  int status = 0;
  bool chunked = false;
  bool hasLength = false;
  std::size_t length = 0;
  bool expectContinue = false;
  std::string head;  // request line and headers, without the framing ones, each line ending in CRLF
};

// A length value: digits only; "5, 5" is one length said twice.
bool ParseLength(std::string_view value, std::size_t& length, bool& seen) {
  // `length` and `seen` live on between calls, so a second Content-Length header is held to the
  // first just as a second list item is: "5, 5" passes, "5, 6" fails, and "5," fails on its empty
  // last part.
  while (true) {
    const std::size_t comma = value.find(',');
    const std::string_view part = Trim(value.substr(0, comma));
    // Eighteen digits stay below 10^18, so the sum below cannot overflow a 64-bit size_t.
    if (part.empty() || part.size() > 18) return false;
    std::size_t v = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<std::size_t>(c - '0');
    }
    if (seen && v != length) return false;
    length = v;
    seen = true;
    if (comma == std::string_view::npos) return true;
    value.remove_prefix(comma + 1);
  }
}

// Takes the head without its closing blank line, so the last line has no CRLF and `eol` is npos
// there. The framing headers are left out of `f.head` because Parse writes a single Content-Length
// of its own once the body is decoded.
Framing ReadHead(std::string_view head, std::size_t maxBody) {
  Framing f;
  std::string transfer;
  bool firstLine = true;
  while (!head.empty()) {
    const std::size_t eol = head.find("\r\n");
    const std::string_view line = head.substr(0, eol);
    head.remove_prefix(eol == std::string_view::npos ? head.size() : eol + 2);
    // A lone CR or LF, or a NUL, reads differently to different parsers.
    if (line.empty() || line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
      f.status = 400;
      return f;
    }
    if (firstLine) {
      firstLine = false;
      f.head.append(line).append("\r\n");
      continue;
    }
    const std::size_t colon = line.find(':');
    // So do a folded line and a name with spaces.
    if (line[0] == ' ' || line[0] == '\t' || colon == std::string_view::npos || colon == 0 ||
        line.substr(0, colon).find_first_of(" \t") != std::string_view::npos) {
      f.status = 400;
      return f;
    }
    const std::string name = Lower(line.substr(0, colon));
    const std::string_view value = Trim(line.substr(colon + 1));
    if (name == "content-length") {
      if (!ParseLength(value, f.length, f.hasLength)) {
        f.status = 400;
        return f;
      }
    } else if (name == "transfer-encoding") {
      // Repeated headers are joined as one list: "gzip" and then "chunked" become "gzip,chunked",
      // which is not plain "chunked" and ends in 501 below.
      if (!transfer.empty()) transfer += ",";
      transfer.append(value);
    } else if (name == "expect") {
      f.expectContinue = Lower(value) == "100-continue";
    } else {
      f.head.append(line).append("\r\n");
    }
  }
  // Chunked coding and a Content-Length together would give the body two possible ends, so the
  // request is refused rather than one of them picked.
  if (!transfer.empty()) {
    if (f.hasLength) {
      f.status = 400;
    } else if (Lower(Trim(transfer)) != "chunked") {
      f.status = 501;
    }
    f.chunked = true;
  } else if (f.length > maxBody) {
    // A declared length over the limit is refused before any of the body is waited for. A chunked
    // body has no total up front, so ChunkedDecoder checks it chunk by chunk.
    f.status = 413;
  }
  return f;
}

// Decodes a chunked body as its bytes arrive.
class ChunkedDecoder {
 public:
  enum class Result { More, Done, Bad, TooLarge };

  // Takes what it can from the front of `in` (removed), adding the data to `body`.
  Result Feed(std::string& in, std::string& body, std::size_t maxBody) {
    // Bytes that are not used stay in `in`: an incomplete line is looked at again with the next
    // bytes, and whatever follows the end of the body belongs to the next request.
    std::size_t pos = 0;
    Result r = Step(in, pos, body, maxBody);
    in.erase(0, pos);
    return r;
  }

 private:
  enum class State { Size, Data, DataEnd, Trailer };

  // Runs until input is short or the body ends. For "5\r\nhello\r\n0\r\n\r\n" it goes Size (5),
  // Data (hello), DataEnd (CRLF), Size (0), Trailer, and the empty line gives Done. The state is
  // kept in members, so the input may be split at any byte.
  Result Step(const std::string& in, std::size_t& pos, std::string& body, std::size_t maxBody) {
    while (true) {
      if (state_ == State::Data) {
        const std::size_t take = std::min(left_, in.size() - pos);
        body.append(in, pos, take);
        pos += take;
        left_ -= take;
        if (left_ > 0) return Result::More;
        state_ = State::DataEnd;
      }
      if (state_ == State::DataEnd) {
        // With a lone CR at the end of the input the answer is still open, so nothing is consumed
        // until both bytes are there.
        if (in.size() - pos < 2) return Result::More;
        if (in.compare(pos, 2, "\r\n") != 0) return Result::Bad;
        pos += 2;
        state_ = State::Size;
      }
      const std::size_t eol = in.find("\r\n", pos);
      if (eol == std::string::npos) {
        // Without this bound a line that never ends would make `in` grow until the deadline. A
        // size line may have 1024 bytes pending; all trailer lines together, finished or not, may
        // have 8192.
        const std::size_t pending = in.size() - pos;
        return (state_ == State::Size ? pending > kMaxChunkLine : trailer_ + pending > kMaxChunkLine * 8) ? Result::Bad
                                                                                                         : Result::More;
      }
      const std::string_view line(in.data() + pos, eol - pos);
      pos = eol + 2;
      if (state_ == State::Trailer) {
        // Trailer fields are dropped: nothing here reads them.
        if (line.empty()) return Result::Done;
        trailer_ += line.size() + 2;
        if (trailer_ > kMaxChunkLine * 8) return Result::Bad;
        continue;
      }
      std::size_t size = 0, digits = 0;
      for (; digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits])); ++digits) {
        // A sixteenth digit is refused, leading zeros included. Fifteen hex digits are 60 bits, so
        // `size` cannot overflow 64 bits.
        if (digits == 15) return Result::Bad;
        const char c = line[digits];
        // Setting bit 0x20 turns 'A'-'F' into 'a'-'f'. "1F" gives 1, then 1 * 16 + 15 = 31.
        size = size * 16 + static_cast<std::size_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      }
      const std::string_view rest = Trim(line.substr(digits));
      // Only an extension may follow the digits: "5;x=1" is a chunk of 5 bytes, "5 x" and an empty
      // line are bad.
      if (digits == 0 || (!rest.empty() && rest[0] != ';')) return Result::Bad;
      if (size == 0) {
        state_ = State::Trailer;
        continue;
      }
      // The difference cannot go below zero, since each chunk accepted so far fitted into what was
      // left. The check uses the announced size, so an oversized chunk is refused before its data
      // is stored.
      if (size > maxBody - body.size()) return Result::TooLarge;
      left_ = size;
      state_ = State::Data;
    }
  }

  State state_ = State::Size;
  std::size_t left_ = 0;
  std::size_t trailer_ = 0;
};

}  // namespace

bool ResolvesToLoopbackOnly(const std::string& host, std::string& error) {
  AddrInfo info;
  return Resolve(host, nullptr, info, error) && AllLoopback(host, info.list, error);
}

// One socket with its TLS session and the state of the request being read. It owns both, and it is
// held by a unique_ptr that moves between open_, the queues and a worker, so its members need no
// lock.
struct HttpFront::Connection {
  enum class Phase { Idle, Head, Body, Lingering };

  Connection(int socket, SSL* tlsSession) : fd(socket), ssl(tlsSession) {}
  ~Connection() {
    // The session goes before the socket it works on; SSL_set_fd does not make it close the
    // descriptor.
    if (ssl) SSL_free(ssl);
    ::close(fd);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Some bytes into `buf`: the count, 0 at the end, -1 when none are there yet, -2 on an error.
  ssize_t Read(char* buf, std::size_t size) {
    if (!ssl) {
      const ssize_t n = ::recv(fd, buf, size, 0);
      // EINTR counts as "none yet" too: the bytes stay in the socket, so the next poll reports
      // them again.
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : -2;
      return n;
    }
    // Set anew by each read, since Serve asks poll for POLLOUT as long as it is true. The TLS
    // handshake also runs inside SSL_read, so a read may well have to wait for writing.
    wantWrite = false;
    const int n = SSL_read(ssl, buf, static_cast<int>(size));
    if (n > 0) return n;
    switch (SSL_get_error(ssl, n)) {
      case SSL_ERROR_WANT_READ: return -1;
      case SSL_ERROR_WANT_WRITE: wantWrite = true; return -1;
      case SSL_ERROR_ZERO_RETURN: return 0;
      // SSL_get_error looks at the thread's error queue, so an entry left behind would spoil the
      // result for the next connection this thread handles.
      default: ERR_clear_error(); return -2;
    }
  }
  // Sends what the socket takes at once, without waiting: the count, -1 for none yet, -2 on an error.
  ssize_t Write(const char* data, std::size_t size, bool* wantRead = nullptr) {
    if (!ssl) {
      // MSG_NOSIGNAL makes sending to a closed peer an error return instead of a SIGPIPE, which by
      // default ends the process.
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : -2;
      return n;
    }
    const int n = SSL_write(ssl, data, static_cast<int>(size));
    if (n > 0) return n;
    switch (SSL_get_error(ssl, n)) {
      case SSL_ERROR_WANT_READ:
        if (wantRead) *wantRead = true;
        return -1;
      case SSL_ERROR_WANT_WRITE: return -1;
      default: ERR_clear_error(); return -2;
    }
  }
  // Sends all of `data` within `seconds`; false when it could not.
  bool WriteAll(const std::string& data, double seconds) {
    // One deadline covers the whole answer, so a client that takes a few bytes at a time cannot
    // stretch it.
    const Clock::time_point end = After(seconds);
    for (std::size_t sent = 0; sent < data.size();) {
      bool wantRead = false;
      const ssize_t n = Write(data.data() + sent, data.size() - sent, &wantRead);
      if (n == -2) return false;
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      // TLS may need to receive before it can send; waiting for POLLOUT then would return at once
      // again and again.
      pollfd p{fd, static_cast<short>(wantRead ? POLLIN : POLLOUT), 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    }
    return true;
  }
  // `since` ranks connections in MakeRoom, and `deadline` is what Serve closes them by. Arriving
  // bytes do not move either; only a new phase does.
  void Enter(Phase next, double seconds) {
    phase = next;
    since = Clock::now();
    deadline = After(seconds);
  }

  const int fd;
  SSL* const ssl;
  bool wantWrite = false;  // the TLS layer waits for the socket to take bytes before it reads
  Phase phase = Phase::Idle;
  Clock::time_point since;
  Clock::time_point deadline;
  std::string in;  // received and not used yet
  Framing framing;
  ChunkedDecoder chunks;
  std::string body;
  std::size_t lingered = 0;
  FrontRequest request;
};

HttpFront::HttpFront(ConnectionLimits limits, Handler handler)
    : limits_(limits), handler_(std::move(handler)), wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

// Stop only signals and does not wait, so Serve must have returned before the object is destroyed.
HttpFront::~HttpFront() {
  Stop();
  if (listenFd_ >= 0) ::close(listenFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  if (tls_) SSL_CTX_free(tls_);
}

bool HttpFront::UseTls(const std::string& certFile, const std::string& keyFile, std::string& error) {
  // The new context replaces the old one only after everything has loaded; on failure tls_ stays
  // as it was.
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
    ERR_clear_error();
    if (ctx) SSL_CTX_free(ctx);
    error = "the TLS certificate or key could not be loaded";
    return false;
  }
  // Partial writes let SSL_write report progress after a part of a large answer, which WriteAll
  // counts in `sent`. The moving buffer mode lets a retry pass a different address for the same
  // bytes.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (tls_) SSL_CTX_free(tls_);
  tls_ = ctx;
  return true;
}

bool HttpFront::Bind(const std::string& host, int port, std::string& error) {
  AddrInfo info;
  const std::string portText = std::to_string(port);
  // The list checked for loopback is the same one bound below; resolving the name twice could give
  // two different answers.
  if (!Resolve(host, portText.c_str(), info, error)) return false;
  // Keys travel in every body: in clear text they stay on this machine.
  if (!tls_ && !AllLoopback(host, info.list, error)) {
    error = "plain HTTP only on a loopback address: " + error;
    return false;
  }
  for (const addrinfo* a = info.list; a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // Lets a restarted server bind again while old connections on the port are still in TIME_WAIT.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 512) == 0) {
      sockaddr_storage bound{};
      socklen_t len = sizeof bound;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
      // Reads the port back from the socket, because with port 0 the system has just chosen it.
      AddressText(reinterpret_cast<sockaddr*>(&bound), &port_);
      if (listenFd_ >= 0) ::close(listenFd_);
      listenFd_ = fd;
      return true;
    }
    ::close(fd);
  }
  error = "cannot listen on " + host + ":" + portText;
  return false;
}

void HttpFront::Stop() {
  stop_ = true;
  // An eventfd takes writes of exactly this 8-byte type. The write wakes Serve from its poll, and
  // notify_all below wakes idle workers.
  const std::uint64_t one = 1;
  if (wakeFd_ >= 0 && ::write(wakeFd_, &one, sizeof one) < 0) {
    // The counter is already non-zero: the serving thread wakes anyway.
  }
  ready_.notify_all();
}

void HttpFront::Serve() {
  for (int i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { Work(); });
  std::vector<pollfd> fds;
  while (!stop_ && listenFd_ >= 0) {
    // Answered connections come back before the poll set is built, so that they are polled and
    // their deadlines counted in this round.
    TakeBack();
    fds.clear();
    fds.push_back({wakeFd_, POLLIN, 0});
    fds.push_back({listenFd_, POLLIN, 0});
    Clock::time_point next = After(1);
    for (const auto& [fd, c] : open_) {
      fds.push_back({fd, static_cast<short>(POLLIN | (c->wantWrite ? POLLOUT : 0)), 0});
      next = std::min(next, c->deadline);
    }
    // The cast rounds down, so with 0.4 ms left it gives 0 and the loop would spin until the
    // deadline; adding 1 makes it wait just past it.
    const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count() + 1;
    if (::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(waitMs, 0, 1000))) < 0 && errno != EINTR)
      break;
    if (fds[0].revents) {
      std::uint64_t count;
      // Reading resets the counter; otherwise poll would report it again at once.
      while (::read(wakeFd_, &count, sizeof count) > 0) {
      }
    }
    // Slots 0 and 1 are the wake and listening descriptors. This loop erases no entry but the one
    // at hand, so find succeeds for each slot.
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      auto it = open_.find(fds[i].fd);
      const Step step = Progress(*it->second);
      if (step == Step::Close) {
        open_.erase(it);
      } else if (step == Step::Dispatch) {
        // Counted before the worker can see the connection, so that its decrement cannot come
        // first.
        ++busy_;
        {
          std::lock_guard lock(mutex_);
          requests_.push_back(std::move(it->second));
        }
        open_.erase(it);
        ready_.notify_one();
      }
    }
    // Accept comes after the loop above: MakeRoom may erase entries still listed in `fds`, and a
    // new socket may reuse the number of a closed one.
    if (fds[1].revents) Accept();
    const Clock::time_point now = Clock::now();
    for (auto it = open_.begin(); it != open_.end();) {
      Connection& c = *it->second;
      if (c.deadline > now) {
        ++it;
        continue;
      }
      // Only a request under way gets a 408. An idle connection has asked nothing, and a lingering
      // one already has its answer. The write is a single try, as this thread must not wait for a
      // client.
      if (c.phase == Connection::Phase::Head || c.phase == Connection::Phase::Body) {
        const std::string answer = "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        c.Write(answer.data(), answer.size());
      }
      it = open_.erase(it);
    }
  }
  {
    // Set again under the mutex, so that no worker can miss it between testing its condition and
    // going to sleep; a worker that did would hang the join below.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  open_.clear();
  requests_.clear();
  answered_.clear();
}

void HttpFront::Accept() {
  // At most 64 per round, so that a burst of new connections does not hold up those already open.
  for (int i = 0; i < 64; ++i) {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of file descriptors: make room for the next one.
      if (errno == EMFILE || errno == ENFILE) MakeRoom();
      return;
    }
    // Connections with a worker count too but cannot be closed here. With 250 open and 6 busy
    // under a cap of 256, one open connection is closed and the new one fits; with all 256 busy
    // there is none to close, and the new one is dropped.
    if (static_cast<int>(open_.size()) + busy_ >= limits_.maxConnections) MakeRoom();
    if (static_cast<int>(open_.size()) + busy_ >= limits_.maxConnections) {
      ::close(fd);
      continue;
    }
    SSL* ssl = nullptr;
    if (tls_) {
      ssl = SSL_new(tls_);
      if (!ssl || SSL_set_fd(ssl, fd) != 1) {
        if (ssl) SSL_free(ssl);
        ::close(fd);
        continue;
      }
      // The handshake is not done here but by the first reads, without blocking and under the idle
      // deadline set below.
      SSL_set_accept_state(ssl);
    }
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    auto c = std::make_unique<Connection>(fd, ssl);
    c->request.remoteAddr = AddressText(reinterpret_cast<sockaddr*>(&peer), &c->request.remotePort);
    sockaddr_storage local{};
    len = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
    // Asked per connection, since a listener on a wildcard address does not tell which local
    // address the client reached.
    c->request.localAddr = AddressText(reinterpret_cast<sockaddr*>(&local), &c->request.localPort);
    c->Enter(Connection::Phase::Idle, limits_.idleSeconds);
    open_.emplace(fd, std::move(c));
  }
}

void HttpFront::MakeRoom() {
  // The longest idle connection goes first, then the one that has taken longest over its request.
  auto victim = open_.end();
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    const bool idle = it->second->phase == Connection::Phase::Idle;
    if (victim == open_.end()) {
      victim = it;
      continue;
    }
    const bool victimIdle = victim->second->phase == Connection::Phase::Idle;
    // An idle connection goes before any that is not, however long that one has taken; between two
    // of the same kind the earlier `since` goes.
    if ((idle && !victimIdle) || (idle == victimIdle && it->second->since < victim->second->since)) victim = it;
  }
  if (victim != open_.end()) open_.erase(victim);
}

HttpFront::Step HttpFront::Progress(Connection& c) {
  char buf[64 << 10];
  // Reads until nothing is left, because TLS may hold decrypted bytes that poll on the socket
  // cannot see. Parse runs before each read, so a request already complete in `in` is dispatched
  // without waiting for more.
  while (true) {
    const Step step = Parse(c);
    if (step != Step::Wait) return step;
    const ssize_t n = c.Read(buf, sizeof buf);
    if (n == -1) return Step::Wait;
    if (n <= 0) return Step::Close;
    if (c.phase == Connection::Phase::Lingering) {
      c.lingered += static_cast<std::size_t>(n);
      if (c.lingered > kLingerBytes) return Step::Close;
    } else {
      c.in.append(buf, static_cast<std::size_t>(n));
    }
  }
}

HttpFront::Step HttpFront::Parse(Connection& c) {
  using Phase = Connection::Phase;
  if (c.phase == Phase::Lingering) return Step::Wait;
  if (c.phase == Phase::Idle) {
    // Blank lines before a request line are allowed and mean nothing.
    const std::size_t start = c.in.find_first_not_of("\r\n");
    c.in.erase(0, start == std::string::npos ? c.in.size() : start);
    if (c.in.empty()) return Step::Wait;
    c.Enter(Phase::Head, limits_.headSeconds);
  }
  if (c.phase == Phase::Head) {
    const std::size_t end = c.in.find("\r\n\r\n");
    // The limit includes the blank line. An end found beyond it means `in` is over the limit too,
    // so that case is refused; a shorter `in` without an end just waits.
    if (end == std::string::npos || end + 4 > limits_.maxHeadBytes) {
      // Refuse switches to Lingering, so Wait is the right result here: Progress keeps reading and
      // drops what comes.
      if (c.in.size() > limits_.maxHeadBytes) Refuse(c, 431);
      return Step::Wait;
    }
    c.framing = ReadHead(std::string_view(c.in).substr(0, end), limits_.maxBodyBytes);
    c.in.erase(0, end + 4);
    if (c.framing.status != 0) {
      Refuse(c, c.framing.status);
      return Step::Wait;
    }
    // The client waits for this before it sends the body; the library must not send it again.
    if (c.framing.expectContinue && (c.framing.chunked || c.framing.length > 0)) {
      const std::string goOn = "HTTP/1.1 100 Continue\r\n\r\n";
      c.Write(goOn.data(), goOn.size());
    }
    c.body.clear();
    c.chunks = ChunkedDecoder();
    c.Enter(Phase::Body, limits_.bodySeconds);
  }
  if (c.framing.chunked) {
    switch (c.chunks.Feed(c.in, c.body, limits_.maxBodyBytes)) {
      case ChunkedDecoder::Result::More: return Step::Wait;
      case ChunkedDecoder::Result::Bad: Refuse(c, 400); return Step::Wait;
      case ChunkedDecoder::Result::TooLarge: Refuse(c, 413); return Step::Wait;
      case ChunkedDecoder::Result::Done: break;
    }
  } else {
    // Takes no more than the declared length; the rest of `in` is the next request. Without a body
    // the length is 0 and the request is complete at once.
    const std::size_t take = std::min(c.framing.length - c.body.size(), c.in.size());
    c.body.append(c.in, 0, take);
    c.in.erase(0, take);
    if (c.body.size() < c.framing.length) return Step::Wait;
  }
  std::string& text = c.request.text;
  text = std::move(c.framing.head);
  // Describes the decoded body: a chunked "hello" is passed on with "Content-Length: 5" and no
  // trace of the chunks.
  if (c.framing.chunked || c.framing.hasLength) text += "Content-Length: " + std::to_string(c.body.size()) + "\r\n";
  text += "\r\n";
  text += c.body;
  c.body = std::string();
  c.phase = Phase::Idle;
  return Step::Dispatch;
}

void HttpFront::Refuse(Connection& c, int status) {
  char answer[128];
  // The longest answer is the 431 one, 86 bytes, so `n` stays within the buffer.
  const int n = std::snprintf(answer, sizeof answer, "HTTP/1.1 %d %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                              status, Reason(status));
  c.Write(answer, static_cast<std::size_t>(n));
  // The TLS close message has to go out before the sending side of the socket is shut.
  if (c.ssl) SSL_shutdown(c.ssl);
  ::shutdown(c.fd, SHUT_WR);
  // What the client still sends is read and dropped for a moment: closing at once would reset
  // the connection and could take the answer with it.
  c.in = std::string();
  c.body = std::string();
  c.Enter(Connection::Phase::Lingering, kLingerSeconds);
}

void HttpFront::TakeBack() {
  std::deque<std::unique_ptr<Connection>> back;
  {
    std::lock_guard lock(mutex_);
    // Swapped out in one step, so that the parsing below does not hold the lock the workers need.
    back.swap(answered_);
  }
  for (auto& c : back) {
    --busy_;
    c->Enter(Connection::Phase::Idle, limits_.idleSeconds);
    // A request that came right behind the answered one is already waiting in `in`.
    const Step step = Progress(*c);
    if (step == Step::Close) continue;
    const int fd = c->fd;
    if (step == Step::Dispatch) {
      ++busy_;
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(c));
      ready_.notify_one();
    } else {
      open_.emplace(fd, std::move(c));
    }
  }
}

void HttpFront::Work() {
  while (true) {
    std::unique_ptr<Connection> c;
    {
      std::unique_lock lock(mutex_);
      // The wait releases the lock, and the handler later runs without it, so the handler must
      // cope with calls from several threads at once.
      ready_.wait(lock, [this] { return stop_ || !requests_.empty(); });
      // Requests already read are answered before the workers end: a stop loses none of them.
      if (requests_.empty()) return;
      c = std::move(requests_.front());
      requests_.pop_front();
    }
    bool close = false;
    const std::string answer = handler_(c->request, close);
    c->request.text = std::string();
    // The connection is kept only if the whole answer went out, the handler did not ask to close,
    // and the server is not stopping.
    if (!c->WriteAll(answer, limits_.writeSeconds) || close || stop_) {
      // Closed before busy_ drops, so the connection cap covers the socket for as long as it is
      // open.
      c.reset();
      --busy_;
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      // busy_ stays up here; TakeBack lowers it when it takes the connection over.
      answered_.push_back(std::move(c));
    }
    const std::uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) {
      // The counter is already non-zero: the serving thread wakes anyway.
    }
  }
}

}  // namespace gmserver
