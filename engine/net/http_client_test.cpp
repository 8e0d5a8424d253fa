/*
 * Exercises the libcurl client against real sockets on this machine: an HTTP server, a TLS server
 * with a throwaway certificate, and raw-socket servers that send broken or scripted replies. The
 * fixture gives each test a fresh server and client, and tests poll until a condition holds or a
 * deadline passes, since transfers advance only in Poll. Servers answer on their own threads, so
 * what they record is guarded by a mutex and handed out as copies. The last tests put the client
 * behind a World, whose frames do the polling and whose end cancels what is running.
 */
#include "engine/net/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/world.h"

namespace engine::net {
namespace {

using Clock = std::chrono::steady_clock;

// What the server saw of the last request (the body and fields only for /echo).
struct Seen {
  std::string body;
  std::string contentType;
  std::string contentLength;
  std::string transferEncoding;
  std::string expect;
  std::multimap<std::string, std::string> params;
};

// A cpp-httplib server on 127.0.0.1 with a free port, answering on its own thread:
//   /echo  records the request and answers 200 with the body it received
//   /fail  answers 500 with a body
//   /slow  holds the answer until Release() (or 30 s)
//   /stream?framing=length|chunked|close&bytes=N  answers N bytes of 'z' (0: without end)
class LoopbackServer {
 public:
  explicit LoopbackServer(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
    // In seconds: an idle kept-alive connection holds a server thread no longer than this, which
    // keeps tear-down short.
    server_->set_keep_alive_timeout(1);
    // Headers are taken before the body is read, so they are known even for a body the server
    // then refuses (it takes at most 8 KiB of form data).
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex_);
      // Starts from an empty record, so nothing of an earlier request shows through when this
      // one's body never reaches the /echo handler.
      seen_ = Seen{};
      seen_.contentType = req.get_header_value("Content-Type");
      seen_.contentLength = req.get_header_value("Content-Length");
      seen_.transferEncoding = req.get_header_value("Transfer-Encoding");
      seen_.expect = req.get_header_value("Expect");
      // Unhandled lets normal routing go on to the handlers below.
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server_->Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        seen_.body = req.body;
        seen_.params = req.params;
      }
      res.set_content(req.body, "text/plain");
    });
    server_->Post("/fail", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("server exploded", "text/plain");
    });
    server_->Post("/slow", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      slowArrived_ = true;
      // The predicate makes an early Release count too: if release_ is already set, the wait ends
      // at once. Waiting gives up the mutex, so slowArrived() and Release() can run meanwhile.
      released_.wait_for(lock, std::chrono::seconds(30), [this] { return release_; });
      res.set_content("late", "text/plain");
    });
    server_->Post("/stream", [](const httplib::Request& req, httplib::Response& res) {
      const std::string framing = req.get_param_value("framing");
      const std::size_t bytes = std::stoull(req.get_param_value("bytes"));
      // One 64 KiB block shared by the copies of `send`, so even the 1 GiB and endless answers
      // need no large buffer on the server.
      auto piece = std::make_shared<std::string>(64 * 1024, 'z');
      const bool sized = framing == "length";
      auto send = [piece, bytes, sized](std::size_t offset, httplib::DataSink& sink) {
        // The last piece is cut to what remains: for 1001 bytes the first and only piece is 1001
        // long. With bytes at 0 whole pieces are sent until a write fails.
        const std::size_t n = bytes == 0 ? piece->size() : std::min(piece->size(), bytes - offset);
        if (!sink.write(piece->data(), n)) return false;  // the client hung up
        // With a declared length the server knows where the body ends; the other two framings need
        // done() to end it. An endless body does not get there.
        if (!sized && bytes != 0 && offset + n == bytes) sink.done();
        return true;
      };
      if (sized) {
        res.set_content_provider(bytes, "text/plain", [send](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          return send(offset, sink);
        });
      } else if (framing == "chunked") {
        res.set_chunked_content_provider("text/plain", send);
      } else {
        res.set_content_provider("text/plain", send);
      }
    });
    // Binding happens before the thread starts, so port() is valid as soon as the constructor
    // returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is ignored until the accept loop runs, so tear-down would wait forever without this.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The order avoids a long wait: Release frees a handler still held in /slow, then stop ends the
  // accept loop, and only then can the join return promptly.
  ~LoopbackServer() {
    Release();
    server_->stop();
    thread_.join();
  }

  int port() const { return port_; }
  // Returns a copy taken under the lock, because the next request overwrites the record on a
  // server thread.
  Seen seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  bool slowArrived() {
    std::lock_guard lock(mutex_);
    return slowArrived_;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_;
  // Stays true once set, so after Release a later /slow request on the same server is answered
  // without a wait.
  bool release_ = false;
  bool slowArrived_ = false;
  Seen seen_;
};

class HttpClientTest : public ::testing::Test {
 protected:
  // One self-signed certificate for the whole suite, valid for the name "localhost" only.
  static void SetUpTestSuite() {
    // A writable array, because mkdtemp replaces the X characters in place with the name it has
    // chosen.
    char pattern[] = "/tmp/varnhold_net_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    certDir_ = pattern;
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost"
        " -addext subjectAltName=DNS:localhost -keyout " +
        certDir_ + "/key.pem -out " + certDir_ + "/cert.pem >/dev/null 2>&1";
    // Needs the openssl command on the machine. Its output is discarded, so the exit status is
    // what tells of a failure.
    ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make the test certificate";
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(certDir_); }
  static std::string CertFile() { return certDir_ + "/cert.pem"; }
  static std::string KeyFile() { return certDir_ + "/key.pem"; }

  void SetUp() override {
    // New objects for each test, so a released /slow or a recorded request cannot carry over into
    // the next one.
    server = std::make_unique<LoopbackServer>(std::make_unique<httplib::Server>());
    ASSERT_GT(server->port(), 0);
    client = std::make_unique<HttpClient>();
  }
  void TearDown() override {
    client.reset();  // closes kept-alive connections before the servers stop
    server.reset();
    tlsServer.reset();
  }

  void StartTlsServer() {
    tlsServer = std::make_unique<LoopbackServer>(
        std::make_unique<httplib::SSLServer>(CertFile().c_str(), KeyFile().c_str()));
    ASSERT_GT(tlsServer->port(), 0);
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server->port()) + path; }

  // Polls until the condition holds or `seconds` of wall-clock time pass; true if it held.
  static bool PumpUntil(const std::function<void()>& poll, const std::function<bool()>& condition,
                        double seconds = 10) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the first poll, so one that already holds returns true
    // without polling. The one-millisecond sleep keeps the loop from using a whole core.
    while (!condition()) {
      if (Clock::now() > deadline) return false;
      poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Poll sets the result and raises the completion in the same call, so handlers of a request that
  // was running have been called when this returns. A refused request is Done beforehand and gets
  // no poll here.
  bool Finish(HttpClient& c, const std::shared_ptr<HttpRequest>& r, double seconds = 10) {
    return PumpUntil([&] { c.Poll(); }, [&] { return r->Done(); }, seconds);
  }

  std::unique_ptr<LoopbackServer> server;
  std::unique_ptr<LoopbackServer> tlsServer;
  std::unique_ptr<HttpClient> client;
  LogCapture logs;  // refusals and failures are logged; keep test output clean

 private:
  static inline std::string certDir_;
};

TEST_F(HttpClientTest, FormWithSpecialCharactersArrivesIntactAndInOrder) {
  FormFields form;
  // Each value holds something that a careless encoder would damage. "x&y" has to travel as x%26y,
  // "1+1" as 1%2B1 and "100%25%" as 100%2525%25, so that decoding once gives back the original
  // text.
  form.Add("clientApiVersion", "1.2")
      .Add("space", "a b  c")
      .Add("amp&name", "x&y")
      .Add("eq", "k=v")
      .Add("plus", "1+1")
      .Add("percent", "100%25%")
      .Add("utf8", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x9A\x97")
      .Add("empty", "");
  auto req = client->Post({.url = Url("/echo"), .form = form});
  ASSERT_TRUE(Finish(*client, req));

  EXPECT_EQ(req->errorKind(), HttpError::None) << req->error();
  EXPECT_EQ(req->responseCode(), 200);
  // /echo returns the raw body, so this comparison covers the order of the fields. The multimap
  // below sorts by name and cannot show it.
  EXPECT_EQ(req->body(), form.Encode());
  const Seen seen = server->seen();
  EXPECT_EQ(seen.contentType, "application/x-www-form-urlencoded");
  std::multimap<std::string, std::string> expected;
  for (const FormField& f : form.fields()) expected.emplace(f.name, f.value);
  EXPECT_EQ(seen.params, expected);  // decoded by the server, not by us
}

TEST_F(HttpClientTest, CompletionIsRaisedOnceFromPollWithTheFinishedRequest) {
  auto req = client->Post({.url = Url("/echo"), .form = {{"a", "1"}}});
  int raised = 0;
  std::string bodyInHandler;
  // Adding the handler after Post is early enough, because completions are raised from Poll and
  // not from Post.
  req->onCompleted.Add([&](const HttpRequest& r) {
    ++raised;
    EXPECT_TRUE(r.Done());
    bodyInHandler = r.body();
  });
  EXPECT_EQ(raised, 0);  // never from inside Post
  ASSERT_TRUE(Finish(*client, req));
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(bodyInHandler, "a=1");
  // Further polls would show a request that was left in one of the client's lists and reported
  // again.
  for (int i = 0; i < 5; ++i) client->Poll();
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(client->activeCount(), 0u);
}

TEST_F(HttpClientTest, RequestWhoseCallerLetGoStillRunsToTheEnd) {
  // The returned pointer is dropped at once; the client's active_ list holds the remaining
  // reference until the transfer ends.
  client->Post({.url = Url("/echo"), .form = {{"fire", "forget"}}});
  EXPECT_EQ(client->activeCount(), 1u);
  ASSERT_TRUE(PumpUntil([&] { client->Poll(); }, [&] { return client->activeCount() == 0; }));
  EXPECT_EQ(server->seen().body, "fire=forget");
}

TEST_F(HttpClientTest, ServerErrorKeepsStatusAndBodyWithoutTransportError) {
  // Without any fields the POST has an empty body. The status of 500 is still a complete answer,
  // so the error kind stays None and the text empty.
  auto req = client->Post({.url = Url("/fail")});
  ASSERT_TRUE(Finish(*client, req));
  EXPECT_EQ(req->responseCode(), 500);
  EXPECT_EQ(req->body(), "server exploded");
  EXPECT_EQ(req->errorKind(), HttpError::None);
  EXPECT_EQ(req->error(), "");
}

TEST_F(HttpClientTest, TimeOutEndsTheRequestWithStatusZeroAndEmptyBody) {
  // 0.3 s becomes 300 ms for curl, and the result is noticed by the first Poll after that.
  auto req = client->Post({.url = Url("/slow"), .timeoutSeconds = 0.3});
  // The server holds the answer for 30 s, so only the time-out can finish this within the limit.
  ASSERT_TRUE(Finish(*client, req, 10));
  EXPECT_EQ(req->errorKind(), HttpError::Timeout) << req->error();
  EXPECT_EQ(req->responseCode(), 0);
  EXPECT_EQ(req->body(), "");
  EXPECT_FALSE(req->error().empty());
}

TEST_F(HttpClientTest, PortWithNothingListeningFailsToConnect) {
  // A bound socket that never listens keeps the port taken and refuses every connection.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  // The port is left at 0 so that the system picks a free one, which getsockname then reads back.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const int port = ntohs(addr.sin_port);

  auto req = client->Post({.url = "http://127.0.0.1:" + std::to_string(port) + "/x", .timeoutSeconds = 5});
  const bool finished = Finish(*client, req);
  // Closed before the assertion, which would otherwise leave the function with the socket open,
  // but after the request has finished, so the port stays taken throughout.
  close(fd);
  ASSERT_TRUE(finished);
  EXPECT_EQ(req->errorKind(), HttpError::Connect) << req->error();
  EXPECT_EQ(req->responseCode(), 0);
  EXPECT_FALSE(req->error().empty());
}

TEST_F(HttpClientTest, PlainHttpOnlyForLoopbackOtherSchemesNever) {
  struct Case {
    std::string url;
    bool refused;
  };
  const std::string port = std::to_string(server->port());
  // The refused hosts include names that merely begin with a loopback name or address. The
  // accepted ones cover letter case, the rest of the 127 block and an IPv6 literal in brackets.
  const Case cases[] = {
      {"http://example.com/tracker/initialize", true},
      {"http://10.0.0.1:" + port + "/echo", true},
      {"http://192.168.1.20/echo", true},
      {"http://[2001:db8::1]/echo", true},
      {"http://localhost.example.com/echo", true},
      {"http://127.0.0.1.example.com/echo", true},
      {"ftp://127.0.0.1:" + port + "/echo", true},
      {"file:///etc/passwd", true},
      {"not a url", true},
      {"", true},
      {"http://127.0.0.1:" + port + "/echo", false},
      {"http://LOCALHOST:" + port + "/echo", false},
      {"http://127.45.6.7:" + port + "/echo", false},  // whole 127/8 block; nothing listens there
      {"http://[::1]:" + port + "/echo", false},
  };
  for (const Case& c : cases) {
    auto req = client->Post({.url = c.url, .timeoutSeconds = 5});
    int raised = 0;
    req->onCompleted.Add([&](const HttpRequest&) { ++raised; });
    if (c.refused) {
      // Decided inside Post: nothing was handed to the transport.
      EXPECT_TRUE(req->Done()) << c.url;
      EXPECT_EQ(req->errorKind(), HttpError::Refused) << c.url;
      EXPECT_EQ(req->responseCode(), 0) << c.url;
      EXPECT_FALSE(req->error().empty()) << c.url;
      // The request was Done before the handler was added, yet its completion is still to come:
      // Refuse put it in pending_, and this poll raises it.
      client->Poll();
      EXPECT_EQ(raised, 1) << c.url;
    } else {
      ASSERT_TRUE(Finish(*client, req)) << c.url;
      // Either an answer or a connection failure will do here; the point is that the URL got past
      // the check.
      EXPECT_NE(req->errorKind(), HttpError::Refused) << c.url << ": " << req->error();
      EXPECT_EQ(raised, 1) << c.url;
    }
  }
  // The loopback listener answers; the 127.45.6.7 and ::1 cases may only fail to connect.
  auto ok = client->Post({.url = "http://localhost:" + port + "/echo", .form = {{"k", "v"}}});
  ASSERT_TRUE(Finish(*client, ok));
  EXPECT_EQ(ok->responseCode(), 200) << ok->error();
}

TEST(IsLoopbackUrlTest, OnlyHostsOfTheLoopbackRangeCount) {
  const struct {
    const char* url;
    bool loopback;
  } cases[] = {
      {"http://127.0.0.1:8787/tracker", true},   {"https://127.45.6.7/tracker", true},
      {"http://LocalHost:8787/tracker", true},   {"http://[::1]:8787/tracker", true},
      {"https://gm.example.org/tracker", false}, {"http://127.0.0.1.example.com/", false},
      {"http://[2001:db8::1]/", false},          {"http://10.0.0.1/", false},
      {"not a url", false},                      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLoopbackUrl(c.url), c.loopback) << c.url;
}

// The self-signed certificate serves as its own authority when passed as the extra file. The three
// cases separate the two checks: the first fails for lack of trust, the third for the name, since
// the certificate names localhost and not 127.0.0.1.
TEST_F(HttpClientTest, TlsServerIsTrustedOnlyWithItsCertificateAndMatchingName) {
  StartTlsServer();
  struct Case {
    const char* name;
    bool trustTestCertificate;
    const char* host;
    HttpError expected;
  };
  const Case cases[] = {
      {"system trust only", false, "localhost", HttpError::Tls},
      {"test certificate trusted", true, "localhost", HttpError::None},
      {"trusted but name differs", true, "127.0.0.1", HttpError::Tls},
  };
  for (const Case& c : cases) {
    // A client of its own for each case, because trust is a setting of the client and not of a
    // request.
    HttpClient tls(HttpClientDef{.extraCaBundleFile = c.trustTestCertificate ? CertFile() : ""});
    const std::string url = std::string("https://") + c.host + ":" + std::to_string(tlsServer->port()) + "/echo";
    auto req = tls.Post({.url = url, .form = {{"secure", "yes"}}, .timeoutSeconds = 5});
    ASSERT_TRUE(Finish(tls, req)) << c.name;
    EXPECT_EQ(req->errorKind(), c.expected) << c.name << ": " << req->error();
    if (c.expected == HttpError::None) {
      EXPECT_EQ(req->responseCode(), 200) << c.name;
      EXPECT_EQ(req->body(), "secure=yes") << c.name;
    } else {
      // A failed handshake leaves no trace of an answer: the status is 0 and the body empty.
      EXPECT_EQ(req->responseCode(), 0) << c.name;
      EXPECT_EQ(req->body(), "") << c.name;
    }
  }
}

TEST_F(HttpClientTest, UnreadableExtraCertificateFileFallsBackToSystemTrust) {
  StartTlsServer();
  HttpClient tls(HttpClientDef{.extraCaBundleFile = "/nonexistent/varnhold/ca.pem"});
  // The settings are read in the constructor, so the error is logged before any request is made.
  EXPECT_TRUE(logs.Contains("could not be read"));
  auto req = tls.Post({.url = "https://localhost:" + std::to_string(tlsServer->port()) + "/echo", .timeoutSeconds = 5});
  ASSERT_TRUE(Finish(tls, req));
  // A failure of kind Tls shows that verification stays on when the file is missing: the server's
  // certificate is simply not trusted.
  EXPECT_EQ(req->errorKind(), HttpError::Tls) << req->error();
}

TEST_F(HttpClientTest, ChunkedAndExpectContinueSwitchesShapeTheRequest) {
  constexpr std::size_t kSmall = 100;
  constexpr std::size_t kLarge = 2 << 20;  // large enough for the transport to ask 100-continue
  struct Case {
    const char* name;
    bool chunked;
    bool expectContinue;
    std::size_t valueBytes;
    const char* transferEncoding;
    const char* expect;
  };
  const Case cases[] = {
      {"defaults, small body", false, true, kSmall, "", ""},
      {"defaults, large body", false, true, kLarge, "", "100-continue"},
      {"expect-continue off, large body", false, false, kLarge, "", ""},
      {"chunked", true, true, kSmall, "chunked", ""},
      {"chunked, expect-continue off", true, false, kSmall, "chunked", ""},
      {"chunked, expect-continue off, large body", true, false, kLarge, "chunked", ""},
  };
  for (const Case& c : cases) {
    FormFields form;
    // The letter q needs no escaping, so sizes stay predictable. The small form encodes to 119
    // bytes: 8 for "payload=", 100 letters and 11 for "&tail=a%26b".
    form.Add("payload", std::string(c.valueBytes, 'q')).Add("tail", "a&b");
    auto req = client->Post({.url = Url("/echo"), .form = form, .timeoutSeconds = 10,
                             .chunkedTransfer = c.chunked, .useExpectContinue = c.expectContinue});
    ASSERT_TRUE(Finish(*client, req)) << c.name;
    // Holds for the large bodies too: if the server turns one down, that is still an HTTP answer
    // and no transport error.
    ASSERT_EQ(req->errorKind(), HttpError::None) << c.name << ": " << req->error();
    const Seen seen = server->seen();
    EXPECT_EQ(seen.transferEncoding, c.transferEncoding) << c.name;
    EXPECT_EQ(seen.expect, c.expect) << c.name;
    // A chunked request must come without a Content-Length and any other with one, so emptiness
    // has to equal the chunked flag.
    EXPECT_EQ(seen.contentLength.empty(), c.chunked) << c.name;  // one framing or the other
    // Large bodies exceed what the server takes as form data, so for them only the headers
    // recorded before routing are compared.
    if (c.valueBytes == kSmall) {
      EXPECT_EQ(req->responseCode(), 200) << c.name;
      EXPECT_EQ(seen.body, form.Encode()) << c.name;
    }
  }
}

TEST_F(HttpClientTest, CancelStopsTheTransferAndSuppressesCompletion) {
  auto req = client->Post({.url = Url("/slow")});
  int raised = 0;
  req->onCompleted.Add([&](const HttpRequest&) { ++raised; });
  // Waits until the handler has the request, so that Cancel meets a transfer under way and not one
  // still connecting.
  ASSERT_TRUE(PumpUntil([&] { client->Poll(); }, [&] { return server->slowArrived(); }));
  req->Cancel();
  EXPECT_TRUE(req->Done());
  EXPECT_TRUE(req->Cancelled());
  EXPECT_EQ(req->errorKind(), HttpError::Cancelled);
  EXPECT_EQ(client->activeCount(), 0u);
  // Lets the server send its late answer. The 50 polls with 2 ms sleeps then give it at least 100
  // ms to turn up wrongly.
  server->Release();
  for (int i = 0; i < 50; ++i) {
    client->Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(raised, 0);
  EXPECT_EQ(req->responseCode(), 0);
  EXPECT_EQ(req->body(), "");
}

TEST_F(HttpClientTest, CancellingARefusedRequestBeforePollSuppressesItsCompletion) {
  auto req = client->Post({.url = "http://example.com/"});
  int raised = 0;
  req->onCompleted.Add([&](const HttpRequest&) { ++raised; });
  // The request is already done, so Cancel only marks it as notified. The poll then takes it from
  // pending_, and Notify returns without raising.
  req->Cancel();
  client->Poll();
  EXPECT_EQ(raised, 0);
  EXPECT_EQ(req->errorKind(), HttpError::Refused);  // a finished request keeps its result
}

// Covers both lists of the client. The running request is aborted and becomes Cancelled; the
// refused one waits in pending_ and loses only its completion. Both handlers share one counter,
// which has to stay at 0.
TEST_F(HttpClientTest, DestroyingTheClientCancelsEverythingStillRunning) {
  auto slow = client->Post({.url = Url("/slow")});
  int raised = 0;
  slow->onCompleted.Add([&](const HttpRequest&) { ++raised; });
  ASSERT_TRUE(PumpUntil([&] { client->Poll(); }, [&] { return server->slowArrived(); }));
  auto refused = client->Post({.url = "http://example.com/"});  // done, not yet reported
  refused->onCompleted.Add([&](const HttpRequest&) { ++raised; });
  client.reset();
  EXPECT_TRUE(slow->Done());
  EXPECT_TRUE(slow->Cancelled());
  EXPECT_EQ(raised, 0);
  // The request is done, so Cancel returns before it would look at an owner.
  slow->Cancel();  // harmless once the client is gone
  EXPECT_TRUE(slow->Cancelled());
}

TEST_F(HttpClientTest, HandlerMayStartRequestsCancelOthersOrDestroyTheClient) {
  auto first = client->Post({.url = Url("/echo"), .form = {{"n", "1"}}});
  auto slow = client->Post({.url = Url("/slow")});
  std::shared_ptr<HttpRequest> second;
  // Runs inside Poll. Cancelling `slow` changes active_ and posting adds to it, which works
  // because Poll has finished with that list before it raises completions.
  first->onCompleted.Add([&](const HttpRequest&) {
    slow->Cancel();
    second = client->Post({.url = Url("/echo"), .form = {{"n", "2"}}});
    // Destroys the client while its own Poll is on the stack. Poll sees this through its copy of
    // the alive flag and returns without touching a member.
    second->onCompleted.Add([&](const HttpRequest&) { client.reset(); });
  });
  ASSERT_TRUE(Finish(*client, first));
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(slow->Cancelled());
  // The poll function tests the pointer because the handler empties it. The condition is the
  // client being gone, which shows that the second handler ran.
  ASSERT_TRUE(PumpUntil([&] { if (client) client->Poll(); }, [&] { return client == nullptr; }));
  EXPECT_EQ(second->body(), "n=2");
}

TEST_F(HttpClientTest, AnswersOverTheBodyLimitFailCleanlyAndALimitCanBeRaised) {
  // The default limit plus 1 MiB, so the same size fails by default and arrives when the request
  // raises its limit to exactly this number.
  constexpr std::size_t kOverDefault = HttpLimits{}.maxBodyBytes + (1u << 20);
  struct Case {
    const char* name;
    const char* framing;
    std::size_t bytes;         // 0: the server never ends the body
    std::size_t requestLimit;  // 0: the client's default
    bool arrives;
  };
  // The framings take different paths: an announced length over the limit is refused from the
  // header, while chunked and close-ended bodies are counted as they arrive. The last case is a
  // single byte too long, which pins down the boundary.
  const Case cases[] = {
      {"1 GiB with a length", "length", std::size_t{1} << 30, 0, false},
      {"endless, chunked", "chunked", 0, 0, false},
      {"endless, ended by closing", "close", 0, 0, false},
      {"just over the default, chunked", "chunked", kOverDefault, 0, false},
      {"same with the limit raised", "chunked", kOverDefault, kOverDefault, true},
      {"same with a length and the limit raised", "length", kOverDefault, kOverDefault, true},
      {"one byte over a raised limit", "close", kOverDefault + 1, kOverDefault, false},
  };
  for (const Case& c : cases) {
    const std::string url = Url("/stream?framing=" + std::string(c.framing) + "&bytes=" + std::to_string(c.bytes));
    auto req = client->Post({.url = url, .timeoutSeconds = 20, .maxBodyBytes = c.requestLimit});
    ASSERT_TRUE(Finish(*client, req, 20)) << c.name;
    if (c.arrives) {
      EXPECT_EQ(req->errorKind(), HttpError::None) << c.name << ": " << req->error();
      EXPECT_EQ(req->responseCode(), 200) << c.name;
      // Compared without printing: a failure here must not write megabytes to the log.
      EXPECT_TRUE(req->body() == std::string(c.bytes, 'z')) << c.name << ": " << req->body().size() << " bytes";
    } else {
      EXPECT_EQ(req->errorKind(), HttpError::TooLarge) << c.name << ": " << req->error();
      EXPECT_EQ(req->responseCode(), 0) << c.name;
      EXPECT_TRUE(req->body().empty()) << c.name << ": " << req->body().size() << " bytes";
      // An empty string may still hold its old buffer, so the capacity is checked too; Fail
      // shrinks it for this reason.
      EXPECT_LT(req->body().capacity(), 4096u) << c.name << ": the partial body is released";
      EXPECT_TRUE(req->error().find("limit") != std::string::npos) << c.name << ": " << req->error();
    }
  }
}

TEST_F(HttpClientTest, ClientLimitsApplyToRequestsThatSetNone) {
  // Neither request below sets a limit of its own, so both values must come from the client. A
  // body of 1000 bytes just fits, one of 1001 does not.
  HttpClient limited(HttpClientDef{.limits = {.timeoutSeconds = 0.3, .maxBodyBytes = 1000}});
  auto slow = limited.Post({.url = Url("/slow")});  // the server holds it for 30 s
  auto big = limited.Post({.url = Url("/stream?framing=length&bytes=1001")});
  auto fits = limited.Post({.url = Url("/stream?framing=length&bytes=1000")});
  // The three run side by side on one client, so a held or failed transfer must not stop the
  // others from finishing.
  ASSERT_TRUE(PumpUntil([&] { limited.Poll(); }, [&] { return slow->Done() && big->Done() && fits->Done(); }));
  EXPECT_EQ(slow->errorKind(), HttpError::Timeout) << slow->error();
  EXPECT_EQ(big->errorKind(), HttpError::TooLarge) << big->error();
  EXPECT_EQ(big->body().size(), 0u);
  EXPECT_EQ(fits->body().size(), 1000u) << fits->error();
  server->Release();
}

// A listening socket on a free loopback port, which goes to `port`.
int ListenOnLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd, 4);
  // The address was bound with port 0, so the number the system chose has to be read back from the
  // socket.
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// A server on a raw socket that reads one request, sends `reply` byte for byte and then either
// closes the connection or holds it open until the server is destroyed.
class RawServer {
 public:
  RawServer(std::string reply, bool hold) : reply_(std::move(reply)), hold_(hold) {
    // The socket listens before the thread exists, so a client may connect at once; the connection
    // waits in the queue until accept.
    listen_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawServer() {
    {
      // Set under the mutex so that the change cannot fall between the serving thread's test of
      // stop_ and its going to sleep, which would lose the wake-up.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    // Wakes the thread if it is still blocked in accept because no client came. The descriptor is
    // closed after the join, so its number cannot be reused while the thread may still use it.
    shutdown(listen_, SHUT_RDWR);
    thread_.join();
    close(listen_);
  }
  int port() const { return port_; }

 private:
  // Serves a single connection. Reading goes on to the blank line after the request's headers, so
  // the reply is not sent before the client has sent those.
  void Serve() {
    const int fd = accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) break;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    if (write(fd, reply_.data(), reply_.size()) != static_cast<ssize_t>(reply_.size())) {
    }
    // Holding the connection open is what makes a stall: the client sees neither more data nor an
    // end, so its time-out has to act.
    if (hold_) {
      std::unique_lock lock(mutex_);
      stopped_.wait(lock, [this] { return stop_; });
    }
    close(fd);
  }

  std::string reply_;
  bool hold_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
};

TEST_F(HttpClientTest, AnswersCutShortOrStalledAreTransportFailures) {
  struct Case {
    const char* name;
    std::string reply;
    bool hold;  // keep the connection open (past the time-out) instead of closing it
    HttpError expected;
    std::int64_t status;
    const char* body;
  };
  // curl reports the first three cases as complete, so they rest on the client's own check of the
  // blank line. In the third, the interim answer's blank line must not count for the answer that
  // follows. In the next two curl itself notices the missing data: 3 of 10 bytes, or no final
  // chunk.
  const Case cases[] = {
      {"status line, then closed", "HTTP/1.1 200 OK\r\n", false, HttpError::Transport, 0, ""},
      {"headers not ended, then closed", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", false,
       HttpError::Transport, 0, ""},
      {"interim answer only, then closed", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n", false,
       HttpError::Transport, 0, ""},
      {"shorter than its length, then closed", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", false,
       HttpError::Transport, 0, ""},
      {"partial chunked body, then closed",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", false, HttpError::Transport, 0, ""},
      {"partial chunked body, then stalled",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", true, HttpError::Timeout, 0, ""},
      {"status line, then stalled", "HTTP/1.1 200 OK\r\n", true, HttpError::Timeout, 0, ""},
      // Sound answers on the same server, so the cases above fail for the cut, not the server.
      {"ended by closing after the headers", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabc", false,
       HttpError::None, 200, "abc"},
      {"complete chunked body", "HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       true, HttpError::None, 201, "abc"},
  };
  for (const Case& c : cases) {
    RawServer raw(c.reply, c.hold);
    // The short time-out of 0.5 s ends the stalled cases well within the 10 s that Finish allows.
    auto req = client->Post({.url = "http://127.0.0.1:" + std::to_string(raw.port()) + "/x", .timeoutSeconds = 0.5,
                             .useExpectContinue = false});
    ASSERT_TRUE(Finish(*client, req)) << c.name;
    EXPECT_EQ(req->errorKind(), c.expected) << c.name << ": " << req->error();
    EXPECT_EQ(req->responseCode(), c.status) << c.name;
    EXPECT_EQ(req->body(), c.body) << c.name;
    // Error text and error kind must agree: the text is empty exactly when the kind is None.
    EXPECT_EQ(req->error().empty(), c.expected == HttpError::None) << c.name << ": " << req->error();
  }
}

// A server on a raw socket that serves connections one after another and answers the requests
// by their order of arrival, whatever connection they come on: request i gets replies[i], where an
// empty reply means closing the connection without answering, and a reply that says
// "Connection: close" closes it after the answer. It records every request's body.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
    listen_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    shutdown(listen_, SHUT_RDWR);
    thread_.join();
    close(listen_);
  }
  int port() const { return port_; }
  std::vector<std::string> bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }

 private:
  // One connection at a time: the next is accepted when ServeOne returns false for the current
  // one. A failing accept, as after the destructor's shutdown, ends the thread.
  void Serve() {
    for (;;) {
      const int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      while (ServeOne(fd)) {
      }
      close(fd);
    }
  }
  // Reads one request and answers it; false when the connection is to be closed.
  bool ServeOne(int fd) {
    std::string data;
    char buffer[4096];
    std::size_t headerEnd;
    // A request may come in several reads, so data is gathered until the blank line is found. A
    // client that closes first makes read return 0, which ends the connection without recording
    // anything.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(got));
    }
    std::size_t length = 0;
    // Walks the header lines up to the blank line. "Content-Length:" is 15 characters long, so the
    // number is parsed from there on; stoul skips the space before it. For the body "n=1" this
    // gives 3.
    for (std::size_t at = 0; at < headerEnd;) {
      const std::size_t end = data.find("\r\n", at);
      const std::string line = data.substr(at, end - at);
      if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0) length = std::stoul(line.substr(15));
      at = end + 2;
    }
    // The 4 is the blank-line sequence after the headers. What was read beyond it already counts
    // as body, so only the rest is waited for.
    while (data.size() < headerEnd + 4 + length) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) return false;
      data.append(buffer, static_cast<std::size_t>(got));
    }
    std::size_t index;
    {
      std::lock_guard lock(mutex_);
      // The count of bodies so far is the number of this request, starting from 0, and it runs on
      // across connections.
      index = bodies_.size();
      bodies_.push_back(data.substr(headerEnd + 4, length));
    }
    // Requests beyond the script are recorded and then get no answer, the same as an empty entry.
    const std::string reply = index < replies_.size() ? replies_[index] : "";
    if (reply.empty()) return false;
    const bool written = write(fd, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size());
    return written && reply.find("Connection: close") == std::string::npos;
  }

  std::vector<std::string> replies_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> bodies_;
};

TEST_F(HttpClientTest, APostWhoseKeptAliveConnectionDropsUnansweredIsReportedNotSentAgain) {
  // The first answer keeps the connection alive; the second request is read and left unanswered;
  // a third, if the client sent one, would be answered as if all were well.
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok";
  ScriptedServer scripted({ok, "", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"});
  const std::string url = "http://127.0.0.1:" + std::to_string(scripted.port()) + "/x";
  auto first = client->Post({.url = url, .form = {{"n", "1"}}, .timeoutSeconds = 5});
  ASSERT_TRUE(Finish(*client, first));
  ASSERT_EQ(first->responseCode(), 200) << first->error();
  auto second = client->Post({.url = url, .form = {{"n", "2"}}, .timeoutSeconds = 5});
  ASSERT_TRUE(Finish(*client, second));

  // The count matters as much as the content: a resend would show up as a third body, again "n=2",
  // and would have been answered with 200.
  EXPECT_EQ(scripted.bodies(), (std::vector<std::string>{"n=1", "n=2"}));
  EXPECT_EQ(second->errorKind(), HttpError::Transport) << second->error();
  EXPECT_EQ(second->responseCode(), 0);
  EXPECT_FALSE(second->error().empty());
}

// An empty component, needed because routines are started on a component of a world object.
struct Host : Component {};

HttpRequestDef EchoStep(const std::string& url, const std::string& step) {
  HttpRequestDef def;
  def.url = url;
  def.form.Add("step", step);
  return def;
}

// Records "body@frame" when each wait ends, and the frame in which each completion was raised.
Routine PostAndWait(HttpTransport& http, std::string url, std::vector<std::string>& out,
                    std::vector<std::uint64_t>& completions, World& world) {
  // Captures by reference, so the vector and the world of the calling test have to outlive the
  // requests.
  auto noteCompletion = [&](const HttpRequest&) { completions.push_back(world.time().frameCount); };
  std::shared_ptr<HttpRequest> req = http.Post(EchoStep(url, "until"));
  req->onCompleted.Add(noteCompletion);
  // The lambda refers to `req` in the coroutine's own frame, which stays in place while the
  // routine is suspended.
  co_yield WaitUntil{[&] { return req->Done(); }};
  out.push_back(req->body() + "@" + std::to_string(world.time().frameCount));

  req = http.Post(EchoStep(url, "instruction"));
  req->onCompleted.Add(noteCompletion);
  // The second wait uses the ready-made wait object in place of a condition, so the test compares
  // both ways of waiting for a request.
  auto wait = std::make_shared<WaitForRequest>(req);
  co_yield wait;
  out.push_back(req->body() + "@" + std::to_string(world.time().frameCount));
}

TEST_F(HttpClientTest, WorldServicePollsEachFrameAndRoutinesWaitForRequests) {
  World world;
  // No transport is installed, so the service creates the real libcurl client, registered with
  // this world.
  HttpTransport& http = world.GetService<HttpService>();
  Host* host = world.CreateObject("host")->AddComponent<Host>();
  std::vector<std::string> out;
  std::vector<std::uint64_t> completions;
  host->StartRoutine(PostAndWait(http, Url("/echo"), out, completions, world));
  // Nobody calls Poll here: stepping the world raises its platform events, and those poll the
  // client.
  ASSERT_TRUE(PumpUntil([&] { world.Step(0.01); }, [&] { return out.size() == 2; }));
  ASSERT_EQ(completions.size(), 2u);
  // Polled in the platform-events phase, so each routine resumes in the frame of its completion.
  EXPECT_EQ(out[0], "step=until@" + std::to_string(completions[0]));
  // Body and frame number are compared together, so an answer that is right but resumes the
  // routine a frame late fails as well.
  EXPECT_EQ(out[1], "step=instruction@" + std::to_string(completions[1]));
}

TEST_F(HttpClientTest, WorldTearDownCancelsTheServiceRequests) {
  std::shared_ptr<HttpRequest> slow;
  {
    World world;
    HttpTransport& http = world.GetService<HttpService>();
    slow = http.Post({.url = Url("/slow")});
    // The request must have reached the server before the world goes, so that tear-down meets a
    // transfer under way.
    ASSERT_TRUE(PumpUntil([&] { world.Step(0.01); }, [&] { return server->slowArrived(); }));
  }
  // The world is gone by now, and its end has cancelled the request; the shared pointer kept
  // outside the block still allows reading the result.
  EXPECT_TRUE(slow->Cancelled());
}

}  // namespace
}  // namespace engine::net
