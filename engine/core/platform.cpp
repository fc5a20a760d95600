/*
 * Collects facts about the machine from Linux system files, system calls and environment
 * variables, and maps enum values to and from their text names. The Platform constructor runs the
 * detect functions once, and each falls back to a fixed value when its sources give nothing. The
 * text handling for locale and system description depends only on its arguments. Reachability is
 * worked out on demand instead: an override wins, then a recent cached result, then a fresh look
 * at the interfaces. Low-memory listeners are held by shared pointer, so notification can walk a
 * copy while callbacks change the real list.
 */
#include "engine/core/platform.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <openssl/evp.h>

namespace engine {

namespace {

// N has to match the number of rows: too many fail to compile, while missing ones become a zero
// enum value with an empty name, which an empty search string would then match.
template <class E, std::size_t N>
using NameTable = std::array<std::pair<E, std::string_view>, N>;

constexpr NameTable<PlatformId, 4> kPlatformNames{{
    {PlatformId::Android, "android"},
    {PlatformId::IPhone, "ios"},
    {PlatformId::Editor, "editor"},
    {PlatformId::Desktop, "desktop"},
}};

constexpr NameTable<Reachability, 3> kNetworkNames{{
    {Reachability::NotReachable, "none"},
    {Reachability::ViaCarrierData, "mobile"},
    {Reachability::ViaLocalAreaNetwork, "wifi"},
}};

using Kind = PlatformEvent::Kind;
constexpr NameTable<Kind, 8> kEventNames{{
    {Kind::Pause, "pause"},
    {Kind::Resume, "resume"},
    {Kind::FocusGained, "focus"},
    {Kind::FocusLost, "blur"},
    {Kind::BackKey, "back"},
    {Kind::LowMemory, "low_memory"},
    {Kind::NetworkChange, "network"},
    {Kind::Quit, "quit"},
}};

template <class E, std::size_t N>
std::string_view nameOf(const NameTable<E, N>& table, E value) {
  for (const auto& [v, n] : table)
    if (v == value) return n;
  return "?";
}

template <class E, std::size_t N>
std::optional<E> valueOf(const NameTable<E, N>& table, std::string_view name) {
  // The match is exact and case-sensitive: "wifi" is found, "WiFi" gives nullopt.
  for (const auto& [v, n] : table)
    if (n == name) return v;
  return std::nullopt;
}

std::string trim(std::string s) {
  // Taking unsigned char matters because std::isspace is undefined for negative values, which
  // bytes above 0x7F can be as plain char.
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  // base() points just past the last non-space character, so only the tail goes: "ab \n" becomes
  // "ab". An all-space string is already empty here.
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  return s;
}

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // Reads to the end of the stream rather than by file size, because files under /sys report a
  // size that differs from their content.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string detectDeviceModel() {
  auto model = trim(readFile("/sys/devices/virtual/dmi/id/product_name"));
  return model.empty() ? "PC" : model;
}

std::string detectOperatingSystem() {
  utsname u{};
  if (uname(&u) != 0) return "Linux";
  auto osRelease = readFile("/etc/os-release");
  if (osRelease.empty()) osRelease = readFile("/usr/lib/os-release");
  return describeOperatingSystem(u.sysname, u.release, osRelease);
}

int detectSystemMemoryMB() {
  struct sysinfo info{};
  if (sysinfo(&info) != 0) return 0;
  // totalram counts blocks of mem_unit bytes; widening before the multiplication avoids overflow
  // where unsigned long has 32 bits. 2,097,152 blocks of 4096 bytes give 8192 MB.
  auto bytes = static_cast<unsigned long long>(info.totalram) * info.mem_unit;
  return static_cast<int>(bytes / (1024ULL * 1024ULL));
}

std::string sha1Hex(std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  // EVP_Digest sets size to the bytes written, 20 for SHA-1, so the result has 40 hex digits. A
  // failure gives an empty string, which detectDeviceId turns into "n/a".
  if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

// The prefix is part of the hashed text, so changing it would give every machine a new identifier.
std::string detectDeviceId() {
  auto id = trim(readFile("/etc/machine-id"));
  if (id.empty()) id = trim(readFile("/var/lib/dbus/machine-id"));
  if (id.empty()) return "n/a";
  // The machine id is meant to stay private, so only a hash keyed to this application leaves here.
  auto hex = sha1Hex("luahost-device:" + id);
  return hex.empty() ? "n/a" : hex;
}

std::string detectLanguage() {
  // The same order the C library uses to pick the language of messages.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    // A variable set to an empty string counts as unset: with LC_ALL empty and LANG "de_DE.UTF-8"
    // the result is "German".
    if (v && *v) return languageFromLocale(v);
  }
  return languageFromLocale("");
}

struct IfAddrsFree {
  void operator()(ifaddrs* a) const { freeifaddrs(a); }
};

}  // namespace

std::string_view platformName(PlatformId p) { return nameOf(kPlatformNames, p); }
std::optional<PlatformId> parsePlatform(std::string_view name) { return valueOf(kPlatformNames, name); }
std::optional<Reachability> parseNetwork(std::string_view name) { return valueOf(kNetworkNames, name); }
std::string_view networkName(Reachability r) { return nameOf(kNetworkNames, r); }
std::optional<PlatformEvent::Kind> parseEventKind(std::string_view name) { return valueOf(kEventNames, name); }
std::string_view eventKindName(PlatformEvent::Kind kind) { return nameOf(kEventNames, kind); }

std::string languageFromLocale(std::string_view locale) {
  // The language is what comes before the territory, codeset or modifier: "pt_BR.UTF-8@x" -> "pt".
  auto code = std::string(locale.substr(0, locale.find_first_of("_.@-")));
  std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::tolower(c); });
  // "C.UTF-8" has been cut and lowered to "c" by now, so it lands here too. Empty codes never
  // reach the table.
  if (code.empty() || code == "c" || code == "posix") return "English";
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 48> kLanguages{{
      {"af", "Afrikaans"},  {"ar", "Arabic"},     {"eu", "Basque"},     {"be", "Belarusian"},
      {"bg", "Bulgarian"},  {"ca", "Catalan"},    {"zh", "Chinese"},    {"cs", "Czech"},
      {"da", "Danish"},     {"nl", "Dutch"},      {"en", "English"},    {"et", "Estonian"},
      {"fo", "Faroese"},    {"fi", "Finnish"},    {"fr", "French"},     {"de", "German"},
      {"el", "Greek"},      {"he", "Hebrew"},     {"iw", "Hebrew"},     {"hu", "Hungarian"},
      {"is", "Icelandic"},  {"id", "Indonesian"}, {"in", "Indonesian"}, {"it", "Italian"},
      {"ja", "Japanese"},   {"ko", "Korean"},     {"lv", "Latvian"},    {"lt", "Lithuanian"},
      {"nb", "Norwegian"},  {"nn", "Norwegian"},  {"no", "Norwegian"},  {"pl", "Polish"},
      {"pt", "Portuguese"}, {"ro", "Romanian"},   {"ru", "Russian"},    {"sr", "SerboCroatian"},
      {"hr", "SerboCroatian"}, {"bs", "SerboCroatian"}, {"sk", "Slovak"}, {"sl", "Slovenian"},
      {"es", "Spanish"},    {"sv", "Swedish"},    {"th", "Thai"},       {"tr", "Turkish"},
      {"uk", "Ukrainian"},  {"vi", "Vietnamese"}, {"hi", "Hindi"},      {"sh", "SerboCroatian"},
  }};
  for (const auto& [c, name] : kLanguages)
    if (c == code) return std::string(name);
  return "Unknown";
}

std::string describeOperatingSystem(std::string_view sysname, std::string_view release,
                                    std::string_view osRelease) {
  // Only the version numbers of the kernel release: "6.1.0-18-amd64" -> "6.1.0".
  auto version = release.substr(0, release.find_first_not_of("0123456789."));
  std::string out(sysname);
  if (!version.empty()) out += " " + std::string(version);

  std::string name, versionId;
  std::istringstream lines{std::string(osRelease)};
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    // Blank lines and comments without '=' are skipped; a comment containing one yields a key
    // starting with '#', which matches neither name below.
    if (eq == std::string::npos) continue;
    auto key = trim(line.substr(0, eq));
    auto value = trim(line.substr(eq + 1));
    // The length check keeps a lone quote character from serving as both the opening and the
    // closing quote.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (key == "NAME") name = value;
    if (key == "VERSION_ID") versionId = value;
  }
  // "Debian GNU/Linux" reads as "Debian", "Fedora Linux" as "Fedora".
  name = name.substr(0, name.find(' '));
  // A version without a name is dropped, and a name without a version stands alone: "Arch Linux"
  // with no VERSION_ID adds " (Arch)".
  if (!name.empty()) {
    out += " (" + name;
    if (!versionId.empty()) out += " " + versionId;
    out += ")";
  }
  return out;
}

Platform::Platform()
    : deviceModel(detectDeviceModel()),
      operatingSystem(detectOperatingSystem()),
      systemMemoryMB(detectSystemMemoryMB()),
      deviceUniqueIdentifier(detectDeviceId()),
      systemLanguage(detectLanguage()) {}

Reachability Platform::reachability() const {
  // An override leaves the cache untouched, so clearing it within a second of the last detection
  // returns that earlier result.
  if (reachabilityOverride_) return *reachabilityOverride_;
  auto now = std::chrono::steady_clock::now();
  // With a detection at 10.0 s, a call at 10.9 s reuses it and one at 11.0 s detects again. The
  // steady clock keeps wall-clock changes from stretching or cutting this interval.
  if (!detected_ || now - detectedAt_ >= std::chrono::seconds(1)) {
    detected_ = detectReachability();
    detectedAt_ = now;
  }
  return *detected_;
}

std::uint64_t Platform::onLowMemory(std::function<void()> f) {
  auto token = nextToken_++;
  lowMemory_.push_back(std::make_shared<Listener>(Listener{token, std::move(f)}));
  return token;
}

void Platform::removeLowMemory(std::uint64_t token) {
  // An unknown token removes nothing. During a notification the snapshot still holds the removed
  // listener, so a callback can remove itself while running.
  std::erase_if(lowMemory_, [token](const auto& l) { return l->token == token; });
}

void Platform::notifyLowMemory() {
  // The snapshot keeps every callable alive while it runs, whatever the listeners do to the list.
  auto snapshot = lowMemory_;
  for (const auto& listener : snapshot) {
    // Looks in the current list by pointer identity: if A removes B while being notified, B is
    // skipped and C still runs. The scan per listener makes a notice quadratic in their number.
    bool stillListening = std::find(lowMemory_.begin(), lowMemory_.end(), listener) != lowMemory_.end();
    if (stillListening && listener->call) listener->call();
  }
}

Reachability detectReachability() {
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return Reachability::NotReachable;
  // Owns the whole linked list, so the early return inside the loop frees it as well.
  std::unique_ptr<ifaddrs, IfAddrsFree> list(raw);
  for (auto* a = raw; a; a = a->ifa_next) {
    // getifaddrs may report an interface without an address, leaving this pointer null.
    if (!a->ifa_addr) continue;
    auto family = a->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    auto flags = a->ifa_flags;
    // IFF_UP means the interface is enabled, IFF_RUNNING that it is operational; an enabled port
    // with no cable typically lacks the second. The first match decides, and mobile data is never
    // reported from here.
    if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK))
      return Reachability::ViaLocalAreaNetwork;
  }
  return Reachability::NotReachable;
}

}  // namespace engine
