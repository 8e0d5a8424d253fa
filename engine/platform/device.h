#pragma once
// Facts about the machine the game runs on, as the maker's client reports them: operating
// system, device model, a stable anonymous id, system language, application version, network
// reachability and opening web pages.
//
// Every file and program it reads is named in DeviceFactsDef, so tests point it at fixtures.
// The unique id is a salted SHA-256 of the machine id: stable across runs, useless for finding
// the machine id itself. Web pages open through xdg-open started directly (no shell), and only
// http:// and https:// addresses are passed on.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/world.h"

namespace engine {

enum class NetworkReachability {
  NotReachable = 0,
  ReachableViaCarrierDataNetwork = 1,
  ReachableViaLocalAreaNetwork = 2,
};

// One network interface as the reachability check sees it.
struct NetworkInterfaceInfo {
  std::string name;
  bool up = false;
  bool running = false;  // the link has a carrier
  bool loopback = false;
  bool hasAddress = false;  // an IPv4 or IPv6 address is assigned
};

// Where the device facts come from; change one field and keep the rest.
struct DeviceFactsDef {
  // os-release files, first readable one wins.
  std::vector<std::string> osReleasePaths = {"/etc/os-release", "/usr/lib/os-release"};
  // Machine id files, first non-empty one wins.
  std::vector<std::string> machineIdPaths = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
  // Folder holding sys_vendor and product_name.
  std::string dmiDirectory = "/sys/class/dmi/id";
  // Mixed into the unique id so it differs from other programs' ids for the same machine.
  std::string uniqueIdSalt = "varnhold.device-id.v1";
  // Empty: the version the program was built as.
  std::string applicationVersion;
  // Program that opens a web address, looked up on PATH unless it holds a '/'.
  std::string urlOpener = "xdg-open";
  // Kernel name and release; empty: from uname.
  std::string kernelName;
  std::string kernelRelease;
  // Reads an environment variable; empty: the process environment.
  std::function<std::optional<std::string>(const std::string&)> getEnv;
  // Lists network interfaces; empty: getifaddrs.
  std::function<std::vector<NetworkInterfaceInfo>()> listInterfaces;
};

class DeviceFacts : public WorldService {
 public:
  explicit DeviceFacts(DeviceFactsDef def = {});
  // For World::GetService: the default sources.
  explicit DeviceFacts(World&);

  // "<kernel> <release> <distribution>", e.g. "Linux 6.1.0 Debian GNU/Linux 12 (bookworm)".
  std::string OperatingSystem() const;
  // "<vendor> <product>" from the firmware tables, or "Desktop" when they say nothing.
  std::string DeviceModel() const;
  // 64 hex digits derived from the machine id and the salt; empty when no machine id exists.
  std::string DeviceUniqueId() const;
  // English name of the system language ("German"); "English" when unset, C/POSIX or unknown.
  std::string SystemLanguage() const;
  // The application version as a plain decimal, e.g. "1.0".
  std::string ApplicationVersion() const;
  // Opens an http:// or https:// address in the desktop's browser; false (and an error logged)
  // when the address is refused or the opener cannot be started.
  bool OpenUrl(std::string_view url) const;
  // How the internet could be reached now: override, then VARNHOLD_NETWORK ("none", "lan",
  // "carrier"), then the interfaces.
  NetworkReachability InternetReachability() const;
  // Whether an address on this machine (loopback) can be reached: as a fixed reachability says
  // when there is one (override or VARNHOLD_NETWORK; "none" is not), else when a loopback
  // interface is up. The internet check above looks past loopback interfaces.
  bool LoopbackReachable() const;
  // Replaces where the interfaces come from (tests); empty: getifaddrs.
  void SetInterfaceLister(std::function<std::vector<NetworkInterfaceInfo>()> list) {
    def_.listInterfaces = std::move(list);
  }
  // Fixes InternetReachability to a value (tests, tools); nullopt returns to detection.
  void SetReachabilityOverride(std::optional<NetworkReachability> value) { reachabilityOverride_ = value; }
  // Hands the addresses OpenUrl accepts to `opener`, whose result OpenUrl returns, instead of the
  // browser (tests, tools); an empty function returns to the browser.
  void SetUrlOpenerOverride(std::function<bool(std::string_view url)> opener) { urlOpenerOverride_ = std::move(opener); }
  // The advertising identifier; a desktop has none, so always empty.
  std::string AdvertisingIdentifier() const { return {}; }
  // Whether advertising tracking is allowed; never on a desktop.
  bool AdvertisingTrackingEnabled() const { return false; }

  // Key/value pairs of an os-release text (quotes and escapes removed).
  static std::unordered_map<std::string, std::string> ParseOsRelease(std::string_view text);
  // English language name for a POSIX locale such as "de_DE.UTF-8"; "English" when unknown.
  static std::string LanguageNameForLocale(std::string_view locale);
  // True for an absolute http:// or https:// address with a host and no blanks or control bytes.
  static bool IsOpenableUrl(std::string_view url);
  // LocalArea when an interface other than loopback is up, running and has an address.
  static NetworkReachability ReachabilityOf(const std::vector<NetworkInterfaceInfo>& interfaces);

 private:
  std::optional<std::string> Env(const std::string& name) const;
  // The override, else a valid VARNHOLD_NETWORK; nullopt: detect.
  std::optional<NetworkReachability> FixedReachability() const;
  std::vector<NetworkInterfaceInfo> Interfaces() const;

  DeviceFactsDef def_;
  std::optional<NetworkReachability> reachabilityOverride_;
  std::function<bool(std::string_view)> urlOpenerOverride_;
};

}  // namespace engine
