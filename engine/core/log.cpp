/*
 * Sends each log line to one shared sink, or to standard error while that sink is empty. A
 * LogCapture installs its own sink for as long as it lives and then puts the previous one back, so
 * nested captures must end in reverse order.
 */
#include "engine/core/log.h"

#include <cstdio>

namespace engine {
namespace {
void WriteToStderr(LogChannel channel, std::string_view line) {
  const char* mark = channel == LogChannel::Warning ? "[warning] " : channel == LogChannel::Error ? "[error] " : "";
  // The view need not end in a zero byte, so its length is passed as the precision.
  std::fprintf(stderr, "%s%.*s\n", mark, static_cast<int>(line.size()), line.data());
}

LogSink& Sink() {
  static LogSink sink;
  return sink;
}
}  // namespace

namespace log {
void Write(LogChannel channel, std::string_view line) {
  if (Sink()) {
    Sink()(channel, line);
  } else {
    WriteToStderr(channel, line);
  }
}
void Message(std::string_view line) { Write(LogChannel::Message, line); }
void Warning(std::string_view line) { Write(LogChannel::Warning, line); }
void Error(std::string_view line) { Write(LogChannel::Error, line); }
LogSink SetSink(LogSink sink) {
  LogSink previous = std::move(Sink());
  Sink() = std::move(sink);
  return previous;
}
}  // namespace log

LogCapture::LogCapture() {
  // The sink keeps a raw pointer to this capture, so it must be replaced before lines_ goes away.
  previous_ = log::SetSink([this](LogChannel c, std::string_view l) { lines_.push_back({c, std::string(l)}); });
}

LogCapture::~LogCapture() { log::SetSink(std::move(previous_)); }

std::vector<std::string> LogCapture::On(LogChannel channel) const {
  std::vector<std::string> out;
  for (const auto& l : lines_)
    if (l.channel == channel) out.push_back(l.text);
  return out;
}

bool LogCapture::Contains(std::string_view fragment) const {
  for (const auto& l : lines_)
    if (l.text.find(fragment) != std::string::npos) return true;
  return false;
}

}  // namespace engine
