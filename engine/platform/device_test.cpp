/*
 * Checks the device facts against files, environment variables and network interfaces that each
 * test makes up. A test takes a definition from Fixture(), replaces the sources it is about,
 * builds a DeviceFacts from it and compares the answers, mostly row by row from a table. The
 * environment and the interface list are read through callbacks into the fixture, so a test can
 * change them under a living object. The parsing and classifying functions are static and are
 * called directly. Only opening an address starts a real program, a small script written by the
 * test.
 */
#include "engine/platform/device.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "engine/core/log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// The build must define DEVICE_TESTDATA_DIR as a string literal naming the folder that holds the
// sample os-release file.
const std::string kTestData = DEVICE_TESTDATA_DIR;

// GoogleTest makes a new fixture object for each test, so the folder, the variables and the
// interfaces start out fresh and no test sees what another left.
class DeviceFactsTest : public ::testing::Test {
 protected:
  DeviceFactsTest() {
    // mkdtemp replaces the six X's in place, so it needs a writable string; afterwards `pattern`
    // itself is the path of the new folder.
    std::string pattern = (fs::temp_directory_path() / "device_facts_XXXXXX").string();
    dir = mkdtemp(pattern.data()) ? pattern : "";
    // An ASSERT macro returns from the function, which a constructor does not allow, hence EXPECT.
    EXPECT_FALSE(dir.empty());
  }
  ~DeviceFactsTest() override {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir + "/" + name;
    // Creates the parent too, so a name with a folder in it, such as "dmi/sys_vendor", works.
    fs::create_directories(fs::path(path).parent_path());
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
    // file closed before the path is handed out.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Definition whose every source is a fixture: nothing is read from the test machine.
  DeviceFactsDef Fixture() {
    DeviceFactsDef def;
    // These paths name files that are never written, so a test that sets no source of its own gets
    // the "nothing found" answer and not the host's data.
    def.osReleasePaths = {dir + "/missing-os-release"};
    def.machineIdPaths = {dir + "/missing-machine-id"};
    def.dmiDirectory = dir + "/dmi";
    def.kernelName = "Linux";
    def.kernelRelease = "6.1.0-18-amd64";
    // Looks the name up at each call, so later changes to `env` are seen by facts already built.
    // It captures the fixture, which must outlive them.
    def.getEnv = [this](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    // Returns a copy of the list as it stands at the moment of the call.
    def.listInterfaces = [this] { return interfaces; };
    return def;
  }

  std::string dir;
  std::map<std::string, std::string> env;
  std::vector<NetworkInterfaceInfo> interfaces;
};

TEST_F(DeviceFactsTest, OsReleaseFileIsReadWithItsQuotingRules) {
  std::ifstream in(kTestData + "/os-release");
  std::stringstream text;
  text << in.rdbuf();
  const auto fields = DeviceFacts::ParseOsRelease(text.str());
  EXPECT_EQ(fields.at("PRETTY_NAME"), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(fields.at("VERSION"), "12 (bookworm)");
  EXPECT_EQ(fields.at("ID"), "debian");
  EXPECT_EQ(fields.at("HOME_URL"), "https://www.debian.org/");
  EXPECT_EQ(fields.at("ESCAPED"), "say \"hi\" $HOME \\ done");
  // A line with a blank before its equals sign is dropped: the key appears neither trimmed nor
  // with the blank.
  EXPECT_EQ(fields.count("SPACED"), 0u);
  EXPECT_EQ(fields.count("SPACED "), 0u);
  EXPECT_EQ(fields.size(), 7u);  // comments and lines without a field add nothing
}

TEST_F(DeviceFactsTest, OperatingSystemJoinsKernelAndDistribution) {
  const std::string named = Write("named", "NAME=Example\nVERSION=\"1.2 (tall)\"\n");
  const std::string bare = Write("bare", "ID=nothing\n");
  struct Case {
    std::vector<std::string> osRelease;
    std::string release;
    std::string expected;
  };
  // The release is cut at its first dash, so "6.1.0-18-amd64" gives "6.1.0", while "custom" stays
  // whole. Without a PRETTY_NAME the distribution is NAME and VERSION; a file with only an ID adds
  // nothing. The second row shows that a missing file is passed over for the next.
  for (const Case& c : std::vector<Case>{
           {{kTestData + "/os-release"}, "6.1.0-18-amd64", "Linux 6.1.0 Debian GNU/Linux 12 (bookworm)"},
           {{dir + "/absent", kTestData + "/os-release"}, "6.18.44-fc-v5701", "Linux 6.18.44 Debian GNU/Linux 12 (bookworm)"},
           {{named}, "5.15.0", "Linux 5.15.0 Example 1.2 (tall)"},
           {{bare}, "5.15.0", "Linux 5.15.0"},
           {{dir + "/absent"}, "6.1.0-18-amd64", "Linux 6.1.0"},
           {{dir + "/absent"}, "custom", "Linux custom"},
       }) {
    DeviceFactsDef def = Fixture();
    def.osReleasePaths = c.osRelease;
    def.kernelRelease = c.release;
    EXPECT_EQ(DeviceFacts(def).OperatingSystem(), c.expected);
  }
  // Without fixtures the real kernel is named.
  DeviceFactsDef real = Fixture();
  real.kernelName.clear();
  real.kernelRelease.clear();
  // The release differs between hosts, so only the start is compared; rfind with position 0
  // matches nowhere but at the beginning.
  EXPECT_EQ(DeviceFacts(real).OperatingSystem().rfind("Linux ", 0), 0u);
}

TEST_F(DeviceFactsTest, DeviceModelComesFromTheFirmwareTables) {
  struct Case {
    std::optional<std::string> vendor, product;
    std::string expected;
  };
  // Surrounding blanks and newlines are trimmed, and a file holding nothing else counts as
  // missing. A product that already begins with the vendor is not given it twice, as the second
  // row shows.
  for (const Case& c : std::vector<Case>{
           {"LENOVO\n", "20XW0026GE\n", "LENOVO 20XW0026GE"},
           {"Dell Inc.", "Dell Inc. XPS 13", "Dell Inc. XPS 13"},
           {"QEMU", std::nullopt, "QEMU"},
           {std::nullopt, "Standard PC", "Standard PC"},
           {"  \n", "", "Desktop"},
           {std::nullopt, std::nullopt, "Desktop"},
       }) {
    // Clears the previous row's files; otherwise the row without a product would still find the
    // one written before it.
    fs::remove_all(dir + "/dmi");
    fs::create_directories(dir + "/dmi");
    if (c.vendor) Write("dmi/sys_vendor", *c.vendor);
    if (c.product) Write("dmi/product_name", *c.product);
    EXPECT_EQ(DeviceFacts(Fixture()).DeviceModel(), c.expected);
  }
}

TEST_F(DeviceFactsTest, UniqueIdIsASaltedDigestNeverTheMachineId) {
  const std::string rawId = "0123456789abcdef0123456789abcdef";
  DeviceFactsDef def = Fixture();
  // The first file holds just a newline, so the lookup has to move on to the second to find an id.
  def.machineIdPaths = {dir + "/empty-id", Write("machine-id", rawId + "\n")};
  Write("empty-id", "\n");
  const std::string id = DeviceFacts(def).DeviceUniqueId();
  // The digest of salt, newline and the id: pinned so a change of scheme cannot slip through
  // (stored ids would stop matching).
  EXPECT_EQ(id, "d8115d48d52f69e6e1a792dbfc56c4d6c9755920bf7f1f8edd470088bc29df7b");
  EXPECT_EQ(id.find(rawId), std::string::npos);
  EXPECT_EQ(DeviceFacts(def).DeviceUniqueId(), id);  // stable across instances and runs

  // Same machine id, different salt: the salt alone must change the result.
  DeviceFactsDef otherSalt = def;
  otherSalt.uniqueIdSalt = "another.program";
  EXPECT_NE(DeviceFacts(otherSalt).DeviceUniqueId(), id);

  DeviceFactsDef otherMachine = def;
  otherMachine.machineIdPaths = {Write("other-id", "fedcba9876543210fedcba9876543210")};
  EXPECT_NE(DeviceFacts(otherMachine).DeviceUniqueId(), id);

  LogCapture log;
  // The plain fixture's machine id file does not exist, so the id is empty and the reason is
  // logged.
  EXPECT_EQ(DeviceFacts(Fixture()).DeviceUniqueId(), "");
  EXPECT_TRUE(log.Contains("no machine id"));
}

TEST_F(DeviceFactsTest, SystemLanguageNamesTheLocalesLanguage) {
  struct Case {
    const char* locale;
    const char* language;
  };
  // Territory, encoding and modifier are ignored and letter case does not matter, so "FR_ca" is
  // French and "sr_RS@latin" is Serbian. The unknown "xx" falls back to English.
  for (const Case& c : std::vector<Case>{{"de_DE.UTF-8", "German"},   {"fr_FR", "French"},
                                         {"FR_ca", "French"},         {"pt_BR.UTF-8", "Portuguese"},
                                         {"sr_RS@latin", "Serbian"},  {"zh_TW.Big5", "Chinese"},
                                         {"nb_NO.UTF-8", "Norwegian"}, {"ja", "Japanese"},
                                         {"tr_TR.UTF-8", "Turkish"},  {"en_GB.UTF-8", "English"},
                                         {"C", "English"},            {"C.UTF-8", "English"},
                                         {"POSIX", "English"},        {"xx_YY", "English"},
                                         {"", "English"}}) {
    EXPECT_EQ(DeviceFacts::LanguageNameForLocale(c.locale), c.language) << c.locale;
  }

  struct Env {
    std::map<std::string, std::string> vars;
    const char* language;
  };
  // LC_ALL beats LC_MESSAGES, which beats LANG. In the fifth row LC_ALL is empty and LC_MESSAGES
  // absent, so LANG decides and the answer is Spanish.
  for (const Env& e : std::vector<Env>{
           {{}, "English"},
           {{{"LANG", "es_ES.UTF-8"}}, "Spanish"},
           {{{"LANG", "es_ES.UTF-8"}, {"LC_MESSAGES", "it_IT.UTF-8"}}, "Italian"},
           {{{"LANG", "es_ES.UTF-8"}, {"LC_MESSAGES", "it_IT.UTF-8"}, {"LC_ALL", "pl_PL.UTF-8"}}, "Polish"},
           {{{"LANG", "es_ES.UTF-8"}, {"LC_ALL", ""}}, "Spanish"},  // an empty setting does not count
           {{{"LANG", "C"}}, "English"},
       }) {
    // Assigns the whole map, so no variable of an earlier row stays set.
    env = e.vars;
    EXPECT_EQ(DeviceFacts(Fixture()).SystemLanguage(), e.language);
  }
}

TEST_F(DeviceFactsTest, ApplicationVersionIsTheBuildsVersionUnlessSet) {
  const std::string built = DeviceFacts(Fixture()).ApplicationVersion();
  EXPECT_EQ(built, VARNHOLD_APP_VERSION);
  char* end = nullptr;
  std::strtod(built.c_str(), &end);
  // strtod leaves `end` at the first character it could not use; a version such as "1.0.3" would
  // stop at the second dot and fail here.
  EXPECT_EQ(*end, '\0') << "not a plain decimal: " << built;
  DeviceFactsDef def = Fixture();
  def.applicationVersion = "2.5";
  EXPECT_EQ(DeviceFacts(def).ApplicationVersion(), "2.5");
}

TEST_F(DeviceFactsTest, OnlyWebAddressesAreOpenable) {
  struct Case {
    const char* url;
    bool openable;
  };
  for (const Case& c : std::vector<Case>{{"http://example.com", true},
                                         {"https://example.com/path?a=1&b=$(x)#top", true},
                                         {"HTTPS://Example.com", true},
                                         {"https://[::1]:8080/", true},
                                         {"file:///etc/passwd", false},
                                         {"javascript:alert(1)", false},
                                         {"ftp://example.com", false},
                                         {"mailto:someone@example.com", false},
                                         {"--help", false},
                                         {"https://", false},
                                         {"https:///path", false},
                                         {"http:/example.com", false},
                                         {"https://exa mple.com", false},
                                         {"https://example.com\n--new-window", false},
                                         {"https://example.com\t", false},
                                         {" https://example.com", false},
                                         {"", false}}) {
    EXPECT_EQ(DeviceFacts::IsOpenableUrl(c.url), c.openable) << c.url;
  }
}

// Waits for a file that a detached child writes; the child may finish after OpenUrl returns.
std::optional<std::string> WaitForFile(const std::string& path) {
  // Polls 500 times with 10 ms between, so it gives up after about five seconds.
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(path)) {
      std::ifstream in(path);
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // An empty optional equals no string, so a comparison with the expected text fails on a timeout.
  return std::nullopt;
}

TEST_F(DeviceFactsTest, OpenUrlPassesTheAddressAsOneArgumentWithoutAShell) {
  // Writes a '|' after each argument so that their borders show. The output goes to a temporary
  // name and is then renamed, so whoever sees the .args file finds it complete.
  const std::string opener = Write("opener", "#!/bin/sh\n"
                                             "for a in \"$@\"; do printf '%s|' \"$a\"; done > \"$0.tmp\"\n"
                                             "mv \"$0.tmp\" \"$0.args\"\n");
  // A file made by ofstream is not executable, and the script is started directly, so it needs the
  // execute bit.
  ASSERT_EQ(chmod(opener.c_str(), 0700), 0);
  DeviceFactsDef def = Fixture();
  def.urlOpener = opener;
  const DeviceFacts facts(def);

  // If a shell expanded this, touch would create the "pwned" file. ${IFS} stands in for the blank
  // between command and path, because an address with a real blank would be refused before the
  // opener started.
  const std::string url = "https://example.com/?q=$(touch${IFS}" + dir + "/pwned);x='1'&y=`id`";
  EXPECT_TRUE(facts.OpenUrl(url));
  // A single '|' at the very end means the whole address arrived unchanged as one argument.
  EXPECT_EQ(WaitForFile(opener + ".args"), url + "|");
  EXPECT_FALSE(fs::exists(dir + "/pwned"));

  // Removes the first run's output, so that finding the file later could only mean the opener ran
  // again.
  fs::remove(opener + ".args");
  LogCapture log;
  EXPECT_FALSE(facts.OpenUrl("file:///etc/passwd"));
  EXPECT_TRUE(log.Contains("refused to open \"file:///etc/passwd\""));
  // Starting is asynchronous, so this leaves a wrongly started opener some time to write its file.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(opener + ".args"));

  DeviceFactsDef missing = Fixture();
  missing.urlOpener = dir + "/no-such-opener";
  // Drops the refusal logged above, so the next message has to come from the failed start.
  log.Clear();
  EXPECT_FALSE(DeviceFacts(missing).OpenUrl("https://example.com"));
  EXPECT_TRUE(log.Contains("cannot start"));
}

TEST_F(DeviceFactsTest, AnOpenerOverrideGetsOnlyTheAddressesOpenUrlAccepts) {
  DeviceFacts facts(Fixture());
  std::vector<std::string> handed;
  bool opens = true;
  facts.SetUrlOpenerOverride([&](std::string_view url) {
    // Copies the text, as the view need not stay valid after the call.
    handed.emplace_back(url);
    return opens;
  });
  struct Case {
    const char* url;
    bool opens;
    bool handed;
    bool result;
  };
  // The refused rows have an override that would succeed, so their false result can come only from
  // the address check.
  const Case cases[] = {
      {"https://example.com/app/id1", true, true, true},
      {"http://example.com", false, true, false},  // the override's own failure is OpenUrl's
      {"file:///etc/passwd", true, false, false},
      {"https://", true, false, false},
  };
  LogCapture log;
  for (const Case& c : cases) {
    handed.clear();
    opens = c.opens;
    EXPECT_EQ(facts.OpenUrl(c.url), c.result) << c.url;
    EXPECT_EQ(handed, c.handed ? std::vector<std::string>{c.url} : std::vector<std::string>{}) << c.url;
  }
  // The override's own failure in the second row adds no error entry.
  EXPECT_EQ(log.On(LogChannel::Error).size(), 2u);  // the two refusals
}

TEST_F(DeviceFactsTest, ReachabilityNeedsARunningInterfaceBeyondLoopback) {
  // The values after the name are up, running, loopback and hasAddress, in that order.
  const NetworkInterfaceInfo loopback{"lo", true, true, true, true};
  const NetworkInterfaceInfo wired{"eth0", true, true, false, true};
  const NetworkInterfaceInfo down{"eth0", false, false, false, true};
  const NetworkInterfaceInfo unplugged{"eth0", true, false, false, true};
  const NetworkInterfaceInfo noAddress{"wlan0", true, true, false, false};
  struct Case {
    std::vector<NetworkInterfaceInfo> list;
    NetworkReachability expected;
  };
  // In the third row every interface misses at least one condition: loopback, not up, no carrier,
  // no address. The last row shows that one good interface is enough, wherever it stands in the
  // list.
  for (const Case& c : std::vector<Case>{{{}, NetworkReachability::NotReachable},
                                         {{loopback}, NetworkReachability::NotReachable},
                                         {{loopback, down, unplugged, noAddress}, NetworkReachability::NotReachable},
                                         {{loopback, noAddress, wired}, NetworkReachability::ReachableViaLocalAreaNetwork}}) {
    EXPECT_EQ(DeviceFacts::ReachabilityOf(c.list), c.expected);
  }
}

TEST_F(DeviceFactsTest, ThisMachineIsReachableThroughAnUpLoopbackUnlessTheNetworkIsFixedToNone) {
  const NetworkInterfaceInfo loopback{"lo", true, true, true, true};
  const NetworkInterfaceInfo loopbackDown{"lo", false, false, true, true};
  const NetworkInterfaceInfo wired{"eth0", true, true, false, true};
  struct Case {
    std::vector<NetworkInterfaceInfo> list;
    const char* network;  // VARNHOLD_NETWORK, "" for unset
    bool reachable;
  };
  // A working wired interface does not make up for a loopback that is down. A fixed setting wins
  // over the list both ways: "none" despite a loopback that is up, "lan" with no interfaces at
  // all.
  for (const Case& c : std::vector<Case>{{{loopback}, "", true},
                                         {{loopbackDown, wired}, "", false},
                                         {{}, "", false},
                                         {{loopback}, "none", false},
                                         {{}, "lan", true}}) {
    interfaces = c.list;
    // Stores an empty value instead of erasing the variable, so the first three rows also show
    // that an empty setting leaves the decision to the interfaces.
    env["VARNHOLD_NETWORK"] = c.network;
    DeviceFacts facts(Fixture());
    EXPECT_EQ(facts.LoopbackReachable(), c.reachable) << c.list.size() << " interfaces, network " << c.network;
  }
  // With loopback up and the variable gone, detection would answer true, so the false below is the
  // override's doing.
  interfaces = {loopback};
  env.erase("VARNHOLD_NETWORK");
  DeviceFacts facts(Fixture());
  facts.SetReachabilityOverride(NetworkReachability::NotReachable);
  EXPECT_FALSE(facts.LoopbackReachable());
}

TEST_F(DeviceFactsTest, ReachabilityOverridesComeBeforeDetection) {
  interfaces = {{"eth0", true, true, false, true}};
  // This one object serves the whole test, which shows that the variable and the interfaces are
  // read anew at each call and not kept from construction.
  DeviceFacts facts(Fixture());
  EXPECT_EQ(facts.InternetReachability(), NetworkReachability::ReachableViaLocalAreaNetwork);

  struct Case {
    const char* value;
    NetworkReachability expected;
  };
  // With no interfaces left, detection could only answer NotReachable, so "lan" and "carrier" must
  // come from the variable.
  interfaces.clear();
  for (const Case& c : std::vector<Case>{{"none", NetworkReachability::NotReachable},
                                         {"lan", NetworkReachability::ReachableViaLocalAreaNetwork},
                                         {"carrier", NetworkReachability::ReachableViaCarrierDataNetwork}}) {
    env["VARNHOLD_NETWORK"] = c.value;
    EXPECT_EQ(facts.InternetReachability(), c.expected) << c.value;
  }

  // An unknown value is logged and then ignored.
  env["VARNHOLD_NETWORK"] = "wifi";
  LogCapture log;
  EXPECT_EQ(facts.InternetReachability(), NetworkReachability::NotReachable);  // detected: no interfaces
  EXPECT_TRUE(log.Contains("VARNHOLD_NETWORK"));

  env["VARNHOLD_NETWORK"] = "lan";
  facts.SetReachabilityOverride(NetworkReachability::NotReachable);
  EXPECT_EQ(facts.InternetReachability(), NetworkReachability::NotReachable);
  // Clearing the override brings back the variable's "lan", not the detected result, which would
  // be NotReachable.
  facts.SetReachabilityOverride(std::nullopt);
  EXPECT_EQ(facts.InternetReachability(), NetworkReachability::ReachableViaLocalAreaNetwork);
}

}  // namespace
}  // namespace engine
