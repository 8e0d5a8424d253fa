/*
 * Answers questions about the machine the game runs on (system, model, id, language, version,
 * network) and opens web addresses in an external program. The answers are worked out afresh on
 * request from small system files, environment variables, uname and the interface list, and
 * nothing is cached here. Values and functions set in the def take the place of the system
 * sources, and the two overrides, for opening URLs and for reachability, come before those. A
 * source that can't be read leads to a fallback answer rather than an exception. The helpers at
 * the top do the raw reading and process starting; the DeviceFacts methods choose between sources
 * and shape the text.
 */
#include "engine/platform/device.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "engine/core/log.h"
#include "engine/platform/device_hash.h"

#ifndef VARNHOLD_APP_VERSION
#error "VARNHOLD_APP_VERSION must come from the build (the project version)"
#endif

namespace engine {
namespace {

// A longer file is cut at 65536 bytes, not refused.
constexpr std::size_t kMaxFactFileBytes = 64 * 1024;

// The result is a view into the caller's text, so that text must outlive it; ReadTrimmed copies it
// into a string for this reason.
std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The file's text (at most kMaxFactFileBytes), or nullopt when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMaxFactFileBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets the eof and fail bits, which is the normal case here; only
  // the bad bit means a real read error. The byte count from gcount then cuts off the unused
  // zeros.
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// Unreadable, empty and blank files all give an empty string, so callers need a single empty()
// test.
std::string ReadTrimmed(const std::string& path) {
  auto text = ReadSmallFile(path);
  return text ? std::string(Trim(*text)) : std::string();
}

// Covers ASCII only and ignores the C locale, so codes and URL schemes compare the same on every
// system.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An empty prefix matches any text; DeviceModel rules out an empty vendor before it asks.
bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[i]) != Lower(prefix[i])) return false;
  return true;
}

// Replaces bytes that would garble a log line.
std::string Printable(std::string_view s) {
  std::string out(s.substr(0, 200));
  // The cast matters where char is signed: without it, bytes from 0x80 up would count as negative
  // and turn into question marks, spoiling UTF-8 text.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

// Codes must be written in lower case, because the lookup lowers only its input. The table is
// searched from the top, so the first entry wins if a code appears twice.
struct LanguageName {
  std::string_view code;
  std::string_view name;
};

// ISO 639-1 codes (and a few old or three-letter aliases) of the languages players commonly use.
constexpr LanguageName kLanguages[] = {
    {"af", "Afrikaans"}, {"ar", "Arabic"},      {"eu", "Basque"},     {"be", "Belarusian"}, {"bg", "Bulgarian"},
    {"bn", "Bengali"},   {"ca", "Catalan"},     {"zh", "Chinese"},    {"hr", "Croatian"},   {"cs", "Czech"},
    {"da", "Danish"},    {"nl", "Dutch"},       {"en", "English"},    {"et", "Estonian"},   {"fo", "Faroese"},
    {"fa", "Persian"},   {"fi", "Finnish"},     {"fil", "Filipino"},  {"tl", "Filipino"},   {"fr", "French"},
    {"gl", "Galician"},  {"ka", "Georgian"},    {"de", "German"},     {"el", "Greek"},      {"he", "Hebrew"},
    {"iw", "Hebrew"},    {"hi", "Hindi"},       {"hu", "Hungarian"},  {"is", "Icelandic"},  {"id", "Indonesian"},
    {"in", "Indonesian"}, {"ga", "Irish"},      {"it", "Italian"},    {"ja", "Japanese"},   {"kk", "Kazakh"},
    {"ko", "Korean"},    {"lv", "Latvian"},     {"lt", "Lithuanian"}, {"ms", "Malay"},      {"nb", "Norwegian"},
    {"nn", "Norwegian"}, {"no", "Norwegian"},   {"pl", "Polish"},     {"pt", "Portuguese"}, {"ro", "Romanian"},
    {"ru", "Russian"},   {"sr", "Serbian"},     {"sk", "Slovak"},     {"sl", "Slovenian"},  {"es", "Spanish"},
    {"sw", "Swahili"},   {"sv", "Swedish"},     {"ta", "Tamil"},      {"th", "Thai"},       {"tr", "Turkish"},
    {"uk", "Ukrainian"}, {"ur", "Urdu"},        {"vi", "Vietnamese"}, {"cy", "Welsh"},
};

// getifaddrs gives one entry per address, so an interface name can occur several times in the
// result. On failure the list is empty, which ReachabilityOf reads as not reachable.
std::vector<NetworkInterfaceInfo> ListSystemInterfaces() {
  std::vector<NetworkInterfaceInfo> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    log::Warning(std::string("DeviceFacts: cannot list network interfaces: ") + std::strerror(errno));
    return out;
  }
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    NetworkInterfaceInfo info;
    info.name = a->ifa_name ? a->ifa_name : "";
    info.up = a->ifa_flags & IFF_UP;
    info.running = a->ifa_flags & IFF_RUNNING;
    info.loopback = a->ifa_flags & IFF_LOOPBACK;
    // ifa_addr may be null, and link-layer entries carry another family; both count as having no
    // address.
    info.hasAddress = a->ifa_addr && (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6);
    out.push_back(std::move(info));
  }
  freeifaddrs(list);
  return out;
}

// Starts `program url` detached from us, so the browser outlives nothing of ours and leaves no
// zombie behind. A close-on-exec pipe carries the exec error back from the grandchild; it
// closes without data when the exec succeeded. Returns 0 or the errno of the failure.
int Launch(const std::string& program, const std::string& url) {
  // Everything the children need is prepared before fork: after it only async-signal-safe calls.
  std::string programCopy = program;
  std::string urlCopy = url;
  // execvp wants writable char pointers, which is why the strings are copied; argv points into the
  // copies, so they must live until the exec.
  char* argv[] = {programCopy.data(), urlCopy.data(), nullptr};

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t child = fork();
  if (child < 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return error;
  }
  if (child == 0) {
    close(report[0]);
    // The second fork lets the middle child exit at once. The grandchild is then adopted and
    // reaped by the system, and this process has only the short-lived child to wait for.
    const pid_t grandchild = fork();
    if (grandchild < 0) {
      const int error = errno;
      (void)!write(report[1], &error, sizeof error);
      // _exit skips the exit handlers and stdio buffers inherited from the game, which exit would
      // run and flush a second time.
      _exit(1);
    }
    if (grandchild > 0) _exit(0);
    // A session of its own keeps the program clear of signals sent to the game's terminal, such as
    // Ctrl+C.
    setsid();
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
      dup2(devNull, STDIN_FILENO);
      // If a standard descriptor was closed, open may have returned 0, 1 or 2; that one stays open
      // as a standard stream.
      if (devNull > STDERR_FILENO) close(devNull);
    }
    execvp(argv[0], argv);
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  // The parent's write end must be closed before the read below, or the pipe would never report
  // its end and the read would block for good.
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  // Waits until the grandchild has either replaced itself or failed. A missing program, for
  // example, sends ENOENT as one whole int; a successful exec closes the pipe and read returns 0.
  while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace

DeviceFacts::DeviceFacts(DeviceFactsDef def) : def_(std::move(def)) {}
DeviceFacts::DeviceFacts(World&) : DeviceFacts(DeviceFactsDef{}) {}

// A getEnv in the def replaces the process environment entirely. An unset variable gives nullopt,
// while one set to nothing gives an empty string; callers here treat both as absent.
std::optional<std::string> DeviceFacts::Env(const std::string& name) const {
  if (def_.getEnv) return def_.getEnv(name);
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

// ---------------------------------------------------------------- operating system

std::unordered_map<std::string, std::string> DeviceFacts::ParseOsRelease(std::string_view text) {
  // Malformed lines are skipped one by one, so a bad line doesn't lose the rest. A key that occurs
  // twice keeps its last value.
  std::unordered_map<std::string, std::string> out;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = Trim(text.substr(0, eol));
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    const std::string_view key = line.substr(0, eq);
    bool validKey = true;
    for (char c : key)
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) validKey = false;
    if (!validKey) continue;
    const std::string_view raw = line.substr(eq + 1);
    std::string value;
    // Shell-style quoting: '...' is literal; "..." and bare text honour backslash escapes.
    char quote = 0;
    // The single-quote test comes first so that a backslash stays literal there. Quotes may open
    // and close within a value: a"b c"'d' gives ab cd, and "a\"b" gives a"b. A lone backslash at
    // the end is kept, and an unclosed quote ends with the line.
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const char c = raw[i];
      if (quote == '\'') {
        if (c == '\'') quote = 0;
        else value += c;
      } else if (c == '\\' && i + 1 < raw.size()) {
        value += raw[++i];
      } else if (quote == '"') {
        if (c == '"') quote = 0;
        else value += c;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else {
        value += c;
      }
    }
    out[std::string(key)] = std::move(value);
  }
  return out;
}

// Joins kernel, release and distribution, leaving out empty parts: Linux, 6.1.0-18-amd64 and a
// PRETTY_NAME of Debian GNU/Linux 12 become "Linux 6.1.0 Debian GNU/Linux 12".
std::string DeviceFacts::OperatingSystem() const {
  std::string kernel = def_.kernelName;
  std::string release = def_.kernelRelease;
  if (kernel.empty() || release.empty()) {
    utsname names{};
    if (uname(&names) == 0) {
      if (kernel.empty()) kernel = names.sysname;
      if (release.empty()) release = names.release;
    }
  }
  if (kernel.empty()) kernel = "Linux";
  // "6.1.0-18-amd64" -> "6.1.0": the build suffix says nothing to a report reader.
  std::size_t versionLength = 0;
  while (versionLength < release.size() &&
         ((release[versionLength] >= '0' && release[versionLength] <= '9') || release[versionLength] == '.'))
    ++versionLength;
  // A release that doesn't start with a digit or dot is kept whole. One like "6.1.x" is cut to
  // "6.1." and then loses the trailing dot.
  if (versionLength > 0) release.resize(versionLength);
  while (!release.empty() && release.back() == '.') release.pop_back();

  std::string distribution;
  for (const std::string& path : def_.osReleasePaths) {
    auto text = ReadSmallFile(path);
    if (!text) continue;
    auto fields = ParseOsRelease(*text);
    if (auto it = fields.find("PRETTY_NAME"); it != fields.end() && !it->second.empty()) {
      distribution = it->second;
    } else if (auto name = fields.find("NAME"); name != fields.end() && !name->second.empty()) {
      distribution = name->second;
      if (auto version = fields.find("VERSION"); version != fields.end() && !version->second.empty())
        distribution += " " + version->second;
    }
    // The first readable file settles the matter, even if it names no distribution; later paths
    // serve only when earlier ones can't be read.
    break;
  }

  std::string out = kernel;
  if (!release.empty()) out += " " + release;
  if (!distribution.empty()) out += " " + distribution;
  return out;
}

// ---------------------------------------------------------------- model, id, language, version

std::string DeviceFacts::DeviceModel() const {
  const std::string vendor = ReadTrimmed(def_.dmiDirectory + "/sys_vendor");
  const std::string product = ReadTrimmed(def_.dmiDirectory + "/product_name");
  if (vendor.empty() && product.empty()) return "Desktop";
  if (vendor.empty()) return product;
  if (product.empty()) return vendor;
  // Avoids naming the vendor twice: "ACME" with "Acme Book" gives "Acme Book", while "ACME" with
  // "Book" gives "ACME Book".
  if (StartsWithIgnoreCase(product, vendor)) return product;
  return vendor + " " + product;
}

// The first path with a non-blank id decides. Changing the salt, the separator or the order of
// paths can change the id a device already has.
std::string DeviceFacts::DeviceUniqueId() const {
  for (const std::string& path : def_.machineIdPaths) {
    const std::string machineId = ReadTrimmed(path);
    if (machineId.empty()) continue;
    // The machine id must not travel off the machine as it is (other programs key their own ids
    // on it), so only a salted digest ever leaves this function.
    return Sha256Hex(def_.uniqueIdSalt + "\n" + machineId);
  }
  log::Warning("DeviceFacts: no machine id found; the device has no unique id");
  return {};
}

// Unknown codes fall back to English, and so do "C" and "POSIX". "pt_BR.UTF-8" is cut to "pt" and
// gives Portuguese.
std::string DeviceFacts::LanguageNameForLocale(std::string_view locale) {
  // "de_DE.UTF-8@euro" -> "de"
  const std::size_t end = locale.find_first_of("_.@-");
  std::string code(locale.substr(0, end));
  for (char& c : code) c = Lower(c);
  for (const LanguageName& entry : kLanguages)
    if (entry.code == code) return std::string(entry.name);
  return "English";
}

std::string DeviceFacts::SystemLanguage() const {
  // The POSIX order of precedence for message texts.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const auto value = Env(name);
    // The first non-empty variable ends the search even if its code is unknown: LC_ALL=C with
    // LANG=de_DE gives English.
    if (value && !value->empty()) return LanguageNameForLocale(*value);
  }
  return "English";
}

std::string DeviceFacts::ApplicationVersion() const {
  return def_.applicationVersion.empty() ? std::string(VARNHOLD_APP_VERSION) : def_.applicationVersion;
}

// ---------------------------------------------------------------- URLs

bool DeviceFacts::IsOpenableUrl(std::string_view url) {
  std::string_view rest;
  if (StartsWithIgnoreCase(url, "https://")) rest = url.substr(8);
  else if (StartsWithIgnoreCase(url, "http://")) rest = url.substr(7);
  else return false;
  if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  return true;
}

bool DeviceFacts::OpenUrl(std::string_view url) const {
  if (!IsOpenableUrl(url)) {
    log::Error("DeviceFacts: refused to open \"" + Printable(url) + "\": only http:// and https:// addresses are opened");
    return false;
  }
  // Comes after the check, so an override sees only addresses that passed it, and its result is
  // returned as it is.
  if (urlOpenerOverride_) return urlOpenerOverride_(url);
  if (const int error = Launch(def_.urlOpener, std::string(url)); error != 0) {
    log::Error("DeviceFacts: cannot start " + def_.urlOpener + ": " + std::strerror(error));
    return false;
  }
  // True means the program was started, not that a page was shown.
  return true;
}

// ---------------------------------------------------------------- network

NetworkReachability DeviceFacts::ReachabilityOf(const std::vector<NetworkInterfaceInfo>& interfaces) {
  // One entry must meet all four conditions by itself. Detection never reports a carrier network;
  // that answer comes only from an override or the environment.
  for (const NetworkInterfaceInfo& i : interfaces)
    if (i.up && i.running && !i.loopback && i.hasAddress) return NetworkReachability::ReachableViaLocalAreaNetwork;
  return NetworkReachability::NotReachable;
}

// The override beats the environment variable, and nullopt tells the caller to detect. Values
// match exactly, so "LAN" is logged and ignored.
std::optional<NetworkReachability> DeviceFacts::FixedReachability() const {
  if (reachabilityOverride_) return *reachabilityOverride_;
  if (const auto forced = Env("VARNHOLD_NETWORK"); forced && !forced->empty()) {
    if (*forced == "none") return NetworkReachability::NotReachable;
    if (*forced == "lan") return NetworkReachability::ReachableViaLocalAreaNetwork;
    if (*forced == "carrier") return NetworkReachability::ReachableViaCarrierDataNetwork;
    log::Warning("DeviceFacts: VARNHOLD_NETWORK=\"" + Printable(*forced) +
                 "\" is not none, lan or carrier; detecting the network instead");
  }
  return std::nullopt;
}

std::vector<NetworkInterfaceInfo> DeviceFacts::Interfaces() const {
  return def_.listInterfaces ? def_.listInterfaces() : ListSystemInterfaces();
}

NetworkReachability DeviceFacts::InternetReachability() const {
  if (std::optional<NetworkReachability> fixed = FixedReachability()) return *fixed;
  return ReachabilityOf(Interfaces());
}

bool DeviceFacts::LoopbackReachable() const {
  // A forced answer covers loopback too: "none" makes even local servers count as unreachable.
  // Without one, a machine that is offline still passes through its loopback interface.
  if (std::optional<NetworkReachability> fixed = FixedReachability())
    return *fixed != NetworkReachability::NotReachable;
  for (const NetworkInterfaceInfo& i : Interfaces())
    if (i.loopback && i.up) return true;
  return false;
}

}  // namespace engine
