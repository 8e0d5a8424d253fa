#pragma once
// The engine's log output: three channels written as lines to standard error, with a capture
// for tests. Everything that wants to tell the developer something goes through here.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogChannel { Message, Warning, Error };

// Where log lines go; the default writes "[warning] " / "[error] " marked lines to stderr.
using LogSink = std::function<void(LogChannel, std::string_view)>;

namespace log {
// Writes one line to the plain message channel.
void Message(std::string_view line);
// Writes one line to the warning channel.
void Warning(std::string_view line);
// Writes one line to the error channel.
void Error(std::string_view line);
// Writes one line to the given channel.
void Write(LogChannel channel, std::string_view line);
// Replaces the sink; returns the previous one. An empty sink restores standard error.
LogSink SetSink(LogSink sink);
}  // namespace log

struct LogLine {
  LogChannel channel;
  std::string text;
};

// Collects every log line written while it lives, instead of printing them.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogLine>& lines() const { return lines_; }
  // Lines of one channel only, in order.
  std::vector<std::string> On(LogChannel channel) const;
  // True when some captured line contains `fragment`.
  bool Contains(std::string_view fragment) const;
  void Clear() { lines_.clear(); }

 private:
  std::vector<LogLine> lines_;
  LogSink previous_;
};

}  // namespace engine
