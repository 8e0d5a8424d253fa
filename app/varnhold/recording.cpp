/*
 * Writes a game run as lines of text and reads such text back. FormatHeader makes the first line,
 * then frame, digest, start and end lines follow, and ParseRecording accepts them under strict
 * rules on frame order. RecordingWriter collects one frame's input and digests and appends them at
 * EndFrame, leaving out frames that bring nothing new, so a reader has to carry the last step
 * length forward. BuildId and ContentHash tell which program and data a run used, StateDigest
 * condenses the world into comparable text, and ReadStartingSaves and WriteStartingSaves carry the
 * stored stats out and back in. The Format and Parse halves share one grammar and must change
 * together.
 */
#include "app/varnhold/recording.h"

#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <typeindex>

#include "engine/core/file_read.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/datetime/datetime.h"
#include "engine/platform/device_hash.h"
#include "engine/storage/obscured_store.h"
#include "game/driving/stack_controller.h"
#include "game/driving/vehicle_anim_controller.h"
#include "game/flow/player_data.h"

namespace varnhold {
namespace {

using engine::InputEvent;
using Kind = InputEvent::Kind;
constexpr const char* kMagic = "varnhold-recording";
// ParseHeader refuses any other number, so raising it shuts out the files already written. A new
// optional header word does not need that, since unknown keys are skipped.
constexpr int kVersion = 1;

// to_chars without a precision gives the shortest text that reads back to exactly the same value,
// so a number survives the file unchanged. It also ignores the locale, so the decimal mark stays a
// point.
std::string Number(double v) {
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  return std::string(text, ec == std::errc{} ? end : text);
}
// Kept apart from the double overload because the shortest text depends on the type: 0.1f gives
// "0.1" here, but widened to double it would give "0.10000000149011612".
std::string Number(float v) {
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  return std::string(text, ec == std::errc{} ? end : text);
}

// The number must fill the whole text: "12x" and "" both fail, and so do leading spaces or a plus
// sign. After a failure v may already hold the part that was read, so callers must not use it. For
// floating types "inf" and "nan" are read as numbers, which is why callers test isfinite where
// that matters.
template <class T>
bool Read(std::string_view text, T& v) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return !text.empty() && ec == std::errc{} && end == text.data() + text.size();
}

// Header values keep to one word: bytes outside a plain set are written %XX.
std::string Encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || std::strchr("/_.:,-+", c)) {
      out += static_cast<char>(c);
    } else {
      // The percent sign is itself outside the plain set and becomes %25, so Decode can take every
      // '%' as the start of an escape. A space becomes %20 and '=' becomes %3D.
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}
bool Decode(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned v = 0;
    // An escape needs two characters after the '%': "%4" at the end of the text has i + 3 = 3
    // against a size of 2 and fails.
    if (i + 3 > text.size()) return false;
    auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, v, 16);
    // The end check refuses a half-read escape such as "%4G", where from_chars stops after the 4.
    if (ec != std::errc{} || end != text.data() + i + 3) return false;
    out += static_cast<char>(v);
    // Together with the loop's own step this moves past the three characters of the escape.
    i += 2;
  }
  return true;
}

// Runs of spaces count as one gap and no empty word is returned, so callers may read a word's
// first character. The views point into the caller's text and last only as long as it does.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Unlike Words, this keeps empty parts: "1,,2" gives three and "" gives one. Callers can therefore
// check the exact number of parts, and Read then refuses the empty ones.
std::vector<std::string_view> Split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(by, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// The first character names the kind and ParseEvent undoes it, so both switches must agree. The
// letter t is taken: ParseRecording reads a word starting with it as the frame's step length. Case
// matters, as k is a key going down and K the same key coming up.
std::string EventWord(const InputEvent& e) {
  auto at = [&] { return Number(e.position.x) + "," + Number(e.position.y); };
  switch (e.kind) {
    case Kind::PointerDown:
    case Kind::PointerUp:
    case Kind::PointerMove: {
      char letter = e.kind == Kind::PointerDown ? 'd' : e.kind == Kind::PointerUp ? 'u' : 'm';
      // A touch of pointer 0 going down at 400, 700 becomes "d0,400,700,t"; without the touch flag
      // the last part is left off.
      return letter + std::to_string(e.pointer) + "," + at() + (e.touch ? ",t" : "");
    }
    case Kind::MouseAt: return "a" + at();
    case Kind::KeyDown: return "k" + std::to_string(static_cast<int>(e.key));
    case Kind::KeyUp: return "K" + std::to_string(static_cast<int>(e.key));
    case Kind::Focus: return e.on ? "f1" : "f0";
    case Kind::Pause: return e.on ? "p1" : "p0";
    case Kind::Resize: return "s" + std::to_string(e.width) + "x" + std::to_string(e.height);
    case Kind::Quit: return "q";
  }
  return "q";
}

// Expects a word that is not empty, as Words delivers. On failure e may be half filled, so the
// caller has to drop it.
bool ParseEvent(std::string_view w, InputEvent& e) {
  e = {};
  const char letter = w[0];
  std::string_view rest = w.substr(1);
  auto position = [&](std::string_view x, std::string_view y) {
    // from_chars takes "inf" and "nan" as valid numbers, so without these tests a recording could
    // put the pointer nowhere.
    return Read(x, e.position.x) && Read(y, e.position.y) && std::isfinite(e.position.x) &&
           std::isfinite(e.position.y);
  };
  switch (letter) {
    case 'd':
    case 'u':
    case 'm': {
      e.kind = letter == 'd' ? Kind::PointerDown : letter == 'u' ? Kind::PointerUp : Kind::PointerMove;
      auto parts = Split(rest, ',');
      // A fourth part is accepted only if it is exactly "t"; its presence alone sets the touch
      // flag.
      if (parts.size() != 3 && !(parts.size() == 4 && parts[3] == "t")) return false;
      e.touch = parts.size() == 4;
      return Read(parts[0], e.pointer) && e.pointer >= 0 && position(parts[1], parts[2]);
    }
    case 'a': {
      e.kind = Kind::MouseAt;
      auto parts = Split(rest, ',');
      return parts.size() == 2 && position(parts[0], parts[1]);
    }
    case 'k':
    case 'K': {
      e.kind = letter == 'k' ? Kind::KeyDown : Kind::KeyUp;
      int code = 0;
      // The bounds are checked before the cast, so the number is above 0 and below Count when it
      // becomes a KeyCode.
      if (!Read(rest, code) || code <= 0 || code >= static_cast<int>(engine::KeyCode::Count)) return false;
      e.key = static_cast<engine::KeyCode>(code);
      return true;
    }
    case 'f':
    case 'p':
      e.kind = letter == 'f' ? Kind::Focus : Kind::Pause;
      e.on = rest == "1";
      return rest == "0" || rest == "1";
    case 's': {
      e.kind = Kind::Resize;
      auto parts = Split(rest, 'x');
      return parts.size() == 2 && Read(parts[0], e.width) && Read(parts[1], e.height) && e.width > 0 && e.height > 0;
    }
    case 'q':
      e.kind = Kind::Quit;
      return rest.empty();
    default:
      return false;
  }
}

// After the magic word and the version, the key=value words may come in any order. A key that is
// absent leaves its field as it was, so h should arrive with its defaults, which ParseRecording
// sees to by clearing its output first.
bool ParseHeader(std::string_view line, RecordingHeader& h, std::string& error) {
  auto words = Words(line);
  if (words.size() < 2 || words[0] != kMagic) {
    error = "it is not a Varnhold recording (its first line does not start with \"" + std::string(kMagic) + "\")";
    return false;
  }
  int version = 0;
  if (!Read(words[1], version) || version != kVersion) {
    error = "it is a recording of format " + std::string(words[1]) + "; this program reads format " +
            std::to_string(kVersion);
    return false;
  }
  bool haveBuild = false, haveContent = false, haveSeed = false;
  for (std::size_t i = 2; i < words.size(); ++i) {
    std::string_view w = words[i];
    // The first '=' is the separator. One inside a value was written as %3D by Encode.
    std::size_t eq = w.find('=');
    if (eq == std::string_view::npos) {
      error = "header word '" + std::string(w) + "' has no value";
      return false;
    }
    std::string_view key = w.substr(0, eq);
    std::string value;
    if (!Decode(w.substr(eq + 1), value)) {
      error = "header word '" + std::string(w) + "' is badly encoded";
      return false;
    }
    bool ok = true;
    // Sets ok as well as the target, so a flag spelled other than 0 or 1 ends up in the shared
    // error below.
    auto flag = [&](bool& target) {
      ok = value == "0" || value == "1";
      target = value == "1";
    };
    // The comma expressions do two things in one branch: they store the value and note that a
    // required word was seen. A bad seed also sets haveSeed, but ok is false then and the loop
    // returns an error before that counts.
    if (key == "build") h.build = value, haveBuild = true;
    else if (key == "content") h.content = value, haveContent = true;
    else if (key == "seed") ok = Read(std::string_view(value), h.seed), haveSeed = true;
    else if (key == "autoplay") flag(h.autoplay);
    else if (key == "levels") ok = Read(std::string_view(value), h.levels) && h.levels >= 0;
    else if (key == "pilot") ok = value == "careful" || value == "reckless", h.reckless = value == "reckless";
    else if (key == "pilotwait") ok = Read(std::string_view(value), h.pilotWait) && std::isfinite(h.pilotWait) && h.pilotWait >= 0;
    else if (key == "scene") h.scene = value;
    else if (key == "screen") {
      auto parts = Split(value, 'x');
      ok = parts.size() == 2 && Read(parts[0], h.width) && Read(parts[1], h.height) && h.width > 0 && h.height > 0;
    } else if (key == "dpi") ok = Read(std::string_view(value), h.dpi) && h.dpi > 0;
    else if (key == "multitouch") flag(h.multiTouch);
    else if (key == "digests") flag(h.digests);
    else if (key == "ads") flag(h.ads);
    else if (key.starts_with("save.")) h.saves.emplace_back(std::string(key.substr(5)), value);
    // Words of later versions of this format are left to them.
    if (!ok) {
      error = "header value '" + std::string(w) + "' is not valid";
      return false;
    }
  }
  // The rest of the header can fall back on defaults, but these three words are required.
  if (!haveBuild || !haveContent || !haveSeed) {
    error = "its header lacks the build, the content hash or the seed";
    return false;
  }
  return true;
}

}  // namespace

// Free text such as the build, scene and saved values goes through Encode, because a space or line
// end in it would otherwise break the header into wrong words or lines. An empty scene is written
// as "scene=" and reads back as an empty value.
std::string FormatHeader(const RecordingHeader& h) {
  std::string line = std::string(kMagic) + " " + std::to_string(kVersion) + " build=" + Encode(h.build) +
                     " content=" + Encode(h.content) + " seed=" + std::to_string(h.seed) +
                     " autoplay=" + (h.autoplay ? "1" : "0") + " levels=" + std::to_string(h.levels) +
                     " pilot=" + (h.reckless ? "reckless" : "careful") + " scene=" + Encode(h.scene) +
                     " screen=" + std::to_string(h.width) + "x" + std::to_string(h.height) + " dpi=" + Number(h.dpi) +
                     " multitouch=" + (h.multiTouch ? "1" : "0") + " digests=" + (h.digests ? "1" : "0") +
                     " ads=" + (h.ads ? "1" : "0");
  // Only a pilot that waits says so: the files of runs without one read as they always did.
  if (h.pilotWait > 0) line += " pilotwait=" + Number(h.pilotWait);
  for (const auto& [key, value] : h.saves) line += " save." + Encode(key) + "=" + Encode(value);
  return line + "\n";
}

// A frame line is the number, then the step if it is set, then the events in their order: "120
// t0.016667 d0,400,700,t". Without a step or events it is the number alone, which is still a valid
// line.
std::string FormatFrame(const RecordedFrame& f) {
  std::string line = std::to_string(f.frame);
  if (f.step) line += " t" + Number(*f.step);
  for (const InputEvent& e : f.events) line += " " + EventWord(e);
  return line + "\n";
}

// The state may hold single spaces, as StateDigest's does; ParseRecording joins the words again
// with one space each, so longer gaps would not come back the same.
std::string FormatDigest(const RecordedDigest& d) { return "digest " + std::to_string(d.frame) + " " + d.state + "\n"; }

std::string FormatEnd(std::uint64_t frame) { return "end " + std::to_string(frame) + "\n"; }

std::string FormatStart(std::uint64_t frame) { return "start " + std::to_string(frame) + "\n"; }

// Stops at the first bad line and names it in error; out then holds what was read up to there.
// Frame numbers start at 1 and must rise from one frame line to the next, though gaps are normal
// because the writer skips quiet frames.
bool ParseRecording(std::string_view text, Recording& out, std::string& error) {
  out = {};
  // A last line without its line end was being written when the run stopped.
  std::size_t complete = text.rfind('\n');
  // Keeps everything up to and including the last line end. With no line end at all the text
  // becomes empty and the next check reports it.
  text = complete == std::string_view::npos ? std::string_view() : text.substr(0, complete + 1);
  if (text.empty()) {
    error = "it holds no complete line";
    return false;
  }
  std::size_t lineNo = 0, pos = 0;
  std::uint64_t last = 0;
  std::optional<double> step;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++lineNo;
    // Returns false so that callers can report and leave in one statement. The header branch
    // passes error itself as the reason, which works because the new text is built in full before
    // it is assigned.
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    };
    if (lineNo == 1) {
      if (!ParseHeader(line, out.header, error)) return fail(error);
      continue;
    }
    if (out.endFrame) return fail("a line after the run's end");
    auto words = Words(line);
    if (words.empty()) return fail("an empty line");
    std::uint64_t frame = 0;
    if (words[0] == "digest" || words[0] == "end" || words[0] == "start") {
      // Equal to the last number is allowed here, unlike for frame lines: a digest follows the
      // line of its own frame and repeats its number.
      if (words.size() < 2 || !Read(words[1], frame) || frame < last || frame == 0)
        return fail("'" + std::string(words[0]) + "' needs a frame number not before the line above");
      // These lines count for the order too: after "start 5" the next frame line must be 6 or
      // later.
      last = frame;
      if (words[0] == "end") {
        if (words.size() != 2) return fail("'end' takes only the frame number");
        out.endFrame = frame;
      } else if (words[0] == "start") {
        if (words.size() != 2 || out.startFrame) return fail("one 'start' line, with only the frame number");
        out.startFrame = frame;
      } else {
        std::string state;
        for (std::size_t i = 2; i < words.size(); ++i) state += (i > 2 ? " " : "") + std::string(words[i]);
        if (state.empty()) return fail("a digest without a state");
        out.digests.push_back({frame, state});
      }
      continue;
    }
    if (!Read(words[0], frame) || frame == 0) return fail("'" + std::string(words[0]) + "' is not a frame number");
    if (frame <= last) return fail("frame " + std::to_string(frame) + " comes after frame " + std::to_string(last));
    RecordedFrame f;
    f.frame = frame;
    for (std::size_t i = 1; i < words.size(); ++i) {
      std::string_view w = words[i];
      // If a line holds several step words, the last one counts. A step of 0 is accepted, a
      // negative or infinite one is not.
      if (w[0] == 't') {
        double s = 0;
        if (!Read(w.substr(1), s) || !std::isfinite(s) || s < 0) return fail("'" + std::string(w) + "' is not a step length");
        f.step = s;
        continue;
      }
      InputEvent e;
      if (!ParseEvent(w, e)) return fail("'" + std::string(w) + "' is not an input event");
      f.events.push_back(e);
    }
    // Later frames may omit the step because the last one given still holds, but the first has
    // nothing to fall back on. The omitted step stays unset in out.frames and is not filled in
    // here.
    if (!step && !f.step) return fail("the first frame line has no step length");
    if (f.step) step = f.step;
    last = frame;
    out.frames.push_back(std::move(f));
  }
  // This is the highest number on any line, so it can come from a digest, start or end line after
  // the final frame line.
  out.lastFrame = last;
  return true;
}

bool LoadRecording(const std::filesystem::path& path, Recording& out, std::string& error) {
  // A FIFO or device named as a recording would block the start or never end.
  std::string text, why;
  if (!engine::ReadRegularFile(path, text, &why)) {
    error = why.empty() ? "cannot read " + path.string() : why;
    return false;
  }
  if (!ParseRecording(text, out, error)) {
    error = path.string() + ": " + error;
    return false;
  }
  return true;
}

// Gives the id as lowercase hex, two digits a byte. A program linked without the note gets "exe-"
// and a hash of its own file instead, so the two forms cannot be mistaken for each other.
std::string BuildId() {
  // The linker's build id note of the main program (the first object listed).
  std::string id;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        auto& out = *static_cast<std::string*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_NOTE) continue;
          // p_vaddr is the address the linker chose; dlpi_addr is how far the loader moved the
          // program from it.
          const char* at = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
          const char* end = at + ph.p_memsz;
          // A segment can hold several notes in a row, each a header, a name and a description.
          // The walk goes on while a whole header still fits.
          while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const char* name = at + sizeof(ElfW(Nhdr));
            // Names and descriptions are padded to multiples of 4: a size of 4 stays 4, a size of
            // 5 takes 8.
            const char* desc = name + ((note->n_namesz + 3) & ~3u);
            // The name's size is 4 because it counts the zero byte after "GNU". Note types are
            // only meaningful together with the name, so both are compared.
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
              static const char* hex = "0123456789abcdef";
              for (unsigned j = 0; j < note->n_descsz; ++j) {
                auto b = static_cast<unsigned char>(desc[j]);
                out += hex[b >> 4];
                out += hex[b & 15];
              }
              return 1;
            }
            at = desc + ((note->n_descsz + 3) & ~3u);
          }
        }
        // A value other than 0 ends dl_iterate_phdr, so the shared libraries, which have build ids
        // of their own, are not looked at.
        return 1;  // only the main program
      },
      &id);
  if (!id.empty()) return id;
  std::ifstream self("/proc/self/exe", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
  return "exe-" + engine::Sha256Hex(bytes);
}

// Covers the name, size and bytes of the regular files found under root. Names are relative to
// root, so moving the whole folder keeps the hash while renaming a file in it changes it. The
// contents are gathered in memory before hashing.
std::string ContentHash(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, fs::path>> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file(ec)) files.emplace_back(fs::relative(it->path(), root, ec).generic_string(), it->path());
  }
  // Directory order is unspecified and can differ between machines, so the files are put in name
  // order first.
  std::sort(files.begin(), files.end());
  std::string all;
  for (const auto& [name, path] : files) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size and the zero bytes mark where each file begins and ends. Without them, moving bytes
    // from the end of one file into the next file's name or start could leave the hash the same.
    all += name + '\0' + std::to_string(bytes.size()) + '\0' + bytes;
  }
  return engine::Sha256Hex(all);
}

std::string StateDigest(engine::World& world) {
  using Game::Scripts::PlayerData;
  // Whole thousandths instead of raw floats: 1.2346 gives 1235, so differences too small to change
  // the rounding do not show in the digest.
  auto mm = [](float v) { return std::to_string(std::lround(static_cast<double>(v) * 1000.0)); };
  std::string s = "level=" + std::to_string(PlayerData::Instance().PlayerLevel()) +
                  " coins=" + std::to_string(PlayerData::Instance().CurrencyAmount());
  if (auto* truck = world.FindObjectOfType<Game::Scripts::Driving::VehicleAnimController>()) {
    engine::Transform& t = truck->transform();
    engine::Vector3 p = t.position(), r = t.eulerAngles();
    // The remainder is taken after rounding, so 359.96 degrees gives 3600 and then 0, the same
    // text as an angle of 0.
    auto tenth = [](float deg) { return std::to_string(std::lround(static_cast<double>(deg) * 10.0) % 3600); };
    s += " truck=" + mm(p.x) + "," + mm(p.y) + "," + mm(p.z) + "/" + tenth(r.x) + "," + tenth(r.y) + "," + tenth(r.z);
  } else {
    s += " truck=none";
  }
  if (auto* stack = world.FindObjectOfType<Game::Scripts::Driving::StackController>()) {
    std::size_t onFloors = 0;
    for (const auto& floor : stack->StackFloors())
      if (floor) onFloors += floor->StackObjectsOnFloor.size();
    s += " cargo=" + std::to_string(stack->StackCountOnStart()) + "/" + std::to_string(stack->BuildingStackObjects.size()) +
         "/" + std::to_string(stack->SpillableStackObjects().size()) + "/" + std::to_string(onFloors);
  } else {
    s += " cargo=none";
  }
  std::ostringstream rng;
  // Streams the generator itself instead of drawing a number from it. Two runs that agree on
  // everything visible but have used different amounts of randomness can then still be told apart.
  rng << engine::Random::generator();
  s += " random=" + engine::Sha256Hex(rng.str()).substr(0, 16);
  return s;
}

// Each value gets a letter for its type and a colon, which WriteStartingSaves needs to choose the
// right setter. Keys the store lacks are left out, and that absence means something: writing the
// list back deletes them.
std::vector<std::pair<std::string, std::string>> ReadStartingSaves() {
  engine::storage::ObscuredStore& store = engine::storage::ObscuredStore::Default();
  std::vector<std::pair<std::string, std::string>> saves;
  auto stats = Game::Scripts::PlayerData::MakeDefaultStats();
  for (const std::string& key : stats->Keys()) {
    if (!store.HasKey(key)) continue;
    // The type comes from the default stats, not from the store, so a key is read with the getter
    // its stat expects.
    const std::type_index type = stats->at(key)->GetStatType();
    if (type == typeid(int)) saves.emplace_back(key, "i:" + std::to_string(store.GetInt(key)));
    else if (type == typeid(bool)) saves.emplace_back(key, std::string("b:") + (store.GetBool(key) ? "1" : "0"));
    else if (type == typeid(float)) saves.emplace_back(key, "f:" + Number(store.GetFloat(key)));
    else if (type == typeid(std::string)) saves.emplace_back(key, "s:" + store.GetString(key));
    else saves.emplace_back(key, "l:" + std::to_string(store.GetLong(key)));  // 64-bit and dates
  }
  return saves;
}

// Makes the store's stats match the list: known keys missing from it are deleted first, then the
// listed values are set. It stops at the first value that fails, and the deletions and earlier
// values stay in place.
bool WriteStartingSaves(const std::vector<std::pair<std::string, std::string>>& saves, std::string& error) {
  engine::storage::ObscuredStore& store = engine::storage::ObscuredStore::Default();
  auto stats = Game::Scripts::PlayerData::MakeDefaultStats();
  for (const std::string& key : stats->Keys())
    if (std::none_of(saves.begin(), saves.end(), [&](const auto& s) { return s.first == key; })) store.DeleteKey(key);
  for (const auto& [key, value] : saves) {
    std::string_view v = value;
    // Only the second character is checked for the colon, so a string value may contain more of
    // them, and "s:" alone is a valid empty string.
    bool ok = v.size() >= 2 && v[1] == ':';
    std::string_view text = ok ? v.substr(2) : v;
    if (ok) {
      switch (v[0]) {
        case 'i': {
          int i = 0;
          ok = Read(text, i) && store.SetInt(key, i);
          break;
        }
        case 'b':
          ok = (text == "0" || text == "1") && store.SetBool(key, text == "1");
          break;
        case 'f': {
          float f = 0;
          ok = Read(text, f) && store.SetFloat(key, f);
          break;
        }
        case 'l': {
          std::int64_t l = 0;
          ok = Read(text, l) && store.SetLong(key, l);
          break;
        }
        case 's':
          ok = store.SetString(key, text);
          break;
        default:
          ok = false;
      }
    }
    if (!ok) {
      error = "the saved value " + key + "=" + value + " cannot be written";
      return false;
    }
  }
  return true;
}

// Rounds to whole microseconds: 1/60 s becomes 0.016667, which takes eight characters in the file
// instead of a double's full run of digits.
double RoundStep(double seconds) { return std::round(seconds * 1e6) / 1e6; }

RecordingWriter::~RecordingWriter() {
  if (fd_ >= 0) ::close(fd_);
}

// May be called again on a writer in use: the earlier file is closed first, and the size count and
// full mark start afresh. A file already at this path is emptied.
bool RecordingWriter::Open(const std::filesystem::path& file, const RecordingHeader& header, std::string& error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error = "cannot write the recording " + file.string() + ": " + std::strerror(errno);
    return false;
  }
  path_ = file.string();
  written_ = 0;
  full_ = false;
  // Forgetting the step makes the new file's first frame write its own, which ParseRecording
  // insists on.
  lastStep_.reset();
  Write(FormatHeader(header));
  // Write closes the file and sets fd_ to -1 when it fails, so this also catches a header that
  // could not be written.
  return fd_ >= 0;
}

// Held back until EndFrame so that it lands after its frame's line. Written at once, it would
// raise the last number seen and ParseRecording would refuse the frame line that follows with the
// same number.
void RecordingWriter::Digest(std::uint64_t frame, std::string state) { pending_ += FormatDigest({frame, std::move(state)}); }

// Call once per frame, after its events and digests are in. A steady run stays small: with three
// frames of 0.016667 s and no input, only the first gets a line.
void RecordingWriter::EndFrame(std::uint64_t frame, double step) {
  frame_.frame = frame;
  // The comparison is exact, so any change in the step, however small, is written. A set step also
  // forces the line out below, which keeps lastStep_ equal to what a reader of the file would
  // hold.
  if (!lastStep_ || *lastStep_ != step) frame_.step = step;
  // A line at least every 60 frames keeps where a cut-short recording ends close to where the run did.
  if (frame_.step || !frame_.events.empty() || !pending_.empty() || frame % 60 == 0) {
    // The frame and its digests go out in one call, so the size limit takes them together or
    // leaves them both out.
    std::string text = FormatFrame(frame_) + pending_;
    Write(text);
  }
  lastStep_ = step;
  frame_ = {};
  pending_.clear();
}

// The end line sets a finished run apart from one cut short, whose endFrame stays unset when read.
// Nothing is written after this, since Write returns at once without an open file. A recording
// that hit the size limit gets no end line either.
void RecordingWriter::End(std::uint64_t frame) {
  Write(FormatEnd(frame));
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Takes the text whole or not at all at the size limit. Once full_ is set it stays set until the
// next Open, so a shorter text cannot slip in after a dropped one and leave a hidden gap.
void RecordingWriter::Write(const std::string& text) {
  if (fd_ < 0 || full_) return;
  if (written_ + text.size() > kMaxBytes) {
    full_ = true;
    engine::log::Warning("Varnhold: the recording " + path_ + " reached " + std::to_string(kMaxBytes >> 20) +
                         " MB; the rest of the run is not recorded");
    return;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take only part of the text, so the loop goes on from done; a call broken off by a
    // signal is simply tried again.
    ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      engine::log::Warning("Varnhold: cannot write the recording " + path_ + ": " + std::strerror(errno) +
                           "; the rest of the run is not recorded");
      ::close(fd_);
      // Turns later calls into no-ops, so the warning appears once and the game plays on. A line
      // left half written is dropped by ParseRecording as incomplete.
      fd_ = -1;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
  written_ += text.size();
}

// UTC keeps the names in order when local time jumps, and the process id separates two runs
// started in the same second. PruneRecordings depends on this prefix, time format and ending.
std::filesystem::path NewRecordingPath(const std::filesystem::path& dir) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char name[64];
  std::strftime(name, sizeof name, "run-%Y%m%d-%H%M%S", &utc);
  return dir / (std::string(name) + "-" + std::to_string(::getpid()) + ".vrec");
}

// Removes the oldest recordings until keep are left. Other files in the folder are not touched,
// and a folder that cannot be read or a file that cannot be removed is passed over silently.
void PruneRecordings(const std::filesystem::path& dir, int keep) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> runs;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with("run-") && name.ends_with(".vrec")) runs.push_back(it->path());
  }
  // Names start with the date and time, so their order is the runs' order.
  std::sort(runs.begin(), runs.end());
  // Adding keep to i, rather than subtracting it from the size, avoids wrapping below zero: 3
  // files with keep 5 remove nothing, 7 files remove the first 2.
  for (std::size_t i = 0; i + static_cast<std::size_t>(keep) < runs.size(); ++i) fs::remove(runs[i], ec);
}

}  // namespace varnhold
