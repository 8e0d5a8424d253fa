/*
 * Converts between the bytes of RIFF WAVE files and clips of mono float samples. Decoding and
 * comment reading share one walk over the file's chunks, each passing a visitor that picks out
 * what it wants. The decoder notes the format fields and where the samples lie, and judges them
 * after the walk, so either chunk may come first. Encoding appends to one string, working out the
 * sizes before the parts they describe.
 */
#include "engine/audio/audio_clip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace engine {
namespace {

// Each byte passes through unsigned char first: where char is signed, 0x80 would widen to
// 0xFFFFFF80 and overwrite the higher bytes. The caller must know that four bytes exist at `at`.
std::uint32_t U32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t U16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
void Put32(std::string& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& b, std::uint16_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>(v >> 8));
}

// Calls `visit(id, offset, size)` for every chunk that lies wholly inside the file; false when a
// chunk runs past the end.
template <class F>
bool ForEachChunk(const std::string& b, F&& visit) {
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    std::string id = b.substr(at, 4);
    std::uint32_t size = U32(b, at + 4);
    // The loop condition keeps this subtraction from wrapping below zero; adding `size` to `at`
    // instead could overflow a 32-bit size_t.
    if (size > b.size() - at - 8) return false;
    if (!visit(id, at + 8, static_cast<std::size_t>(size))) return true;
    // Chunks start on even offsets, so an odd size is followed by a pad byte: size 5 moves on by
    // 14.
    at += 8 + size + (size & 1);
  }
  return true;
}

bool IsWave(const std::string& b) { return b.size() >= 12 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WAVE") == 0; }

}  // namespace

bool DecodeWav(const std::string& b, AudioClip& clip, std::string& error) {
  if (!IsWave(b)) {
    error = "not a RIFF WAVE file";
    return false;
  }
  int channels = 0, bits = 0, rate = 0, format = 0;
  std::size_t dataAt = 0, dataSize = 0;
  bool haveData = false;
  // A short fmt chunk is passed over, which leaves the zeros above for the format check to refuse.
  // A repeated chunk replaces the earlier one.
  bool whole = ForEachChunk(b, [&](const std::string& id, std::size_t at, std::size_t size) {
    if (id == "fmt " && size >= 16) {
      format = U16(b, at);
      channels = U16(b, at + 2);
      rate = static_cast<int>(U32(b, at + 4));
      bits = U16(b, at + 14);
    } else if (id == "data") {
      dataAt = at;
      dataSize = size;
      haveData = true;
    }
    return true;
  });
  if (!whole) {
    error = "a chunk runs past the end of the file";
    return false;
  }
  if (format != 1 || bits != 16 || channels < 1 || channels > 2 || rate < 1000 || rate > 192000) {
    error = "only 16-bit PCM, mono or stereo, is read (format " + std::to_string(format) + ", " +
            std::to_string(bits) + " bits, " + std::to_string(channels) + " channels, " + std::to_string(rate) + " Hz)";
    return false;
  }
  if (!haveData) {
    error = "no data chunk";
    return false;
  }
  // Counts whole frames: 7 bytes of stereo data give 7 / 4 = 1. `clip` is first written below, so
  // a refused file leaves it as it was.
  const std::size_t frames = dataSize / (2u * static_cast<std::size_t>(channels));
  clip.sampleRate = rate;
  clip.samples.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    // -32768 / 32767 falls just below -1, hence the clamp at that end; dividing by the channel
    // count keeps the folded sample in range.
    float sum = 0;
    for (int c = 0; c < channels; ++c)
      sum += std::max(-1.0f, static_cast<float>(static_cast<std::int16_t>(U16(b, dataAt + (i * channels + c) * 2))) / 32767.0f);
    clip.samples[i] = sum / static_cast<float>(channels);
  }
  return true;
}

bool LoadWav(const std::string& path, AudioClip& clip, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (!DecodeWav(bytes, clip, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

std::string EncodeWav(const std::vector<float>& samples, int sampleRate, const std::string& comment) {
  std::string info;
  if (!comment.empty()) {
    std::string text = comment;
    text.push_back('\0');
    // The NUL and the padding both count in the size written: "ab" and "abc" each take 4 bytes.
    if (text.size() & 1) text.push_back('\0');
    info = "INFO";
    info += "ICMT";
    Put32(info, static_cast<std::uint32_t>(text.size()));
    info += text;
  }
  std::string b = "RIFF";
  const std::uint32_t dataSize = static_cast<std::uint32_t>(samples.size() * 2);
  const std::uint32_t listSize = info.empty() ? 0 : static_cast<std::uint32_t>(8 + info.size());
  // Counts all that follows this field: two samples without a comment give 4 + 24 + 0 + 8 + 4 =
  // 40, in a file of 48 bytes.
  Put32(b, 4 + (8 + 16) + listSize + 8 + dataSize + (dataSize & 1));
  b += "WAVE";
  b += "fmt ";
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, 1);
  Put32(b, static_cast<std::uint32_t>(sampleRate));
  Put32(b, static_cast<std::uint32_t>(sampleRate) * 2);
  Put16(b, 2);
  Put16(b, 16);
  if (!info.empty()) {
    b += "LIST";
    Put32(b, static_cast<std::uint32_t>(info.size()));
    b += info;
  }
  b += "data";
  Put32(b, dataSize);
  for (float s : samples) {
    const float c = std::clamp(s, -1.0f, 1.0f);
    // The clamp comes first because 3.0 * 32767 would not fit 16 bits. 0.5 gives 16383.5, which
    // rounds to 16384.
    Put16(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(c * 32767.0f))));
  }
  return b;
}

std::string WavComment(const std::string& b) {
  if (!IsWave(b)) return {};
  std::string comment;
  ForEachChunk(b, [&](const std::string& id, std::size_t at, std::size_t size) {
    if (id != "LIST" || size < 4 || b.compare(at, 4, "INFO") != 0) return true;
    for (std::size_t p = at + 4; p + 8 <= at + size;) {
      std::uint32_t n = U32(b, p + 4);
      // A size reaching past the list ends the search in this list, and the walk goes on to the
      // next chunk.
      if (n > at + size - p - 8) break;
      if (b.compare(p, 4, "ICMT") == 0) {
        comment = b.substr(p + 8, n);
        comment.erase(std::find(comment.begin(), comment.end(), '\0'), comment.end());
        return false;
      }
      p += 8 + n + (n & 1);
    }
    return true;
  });
  return comment;
}

}  // namespace engine
