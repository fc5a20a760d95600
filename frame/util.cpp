/*
 * Implements the static helpers that scripts and host code share, and publishes them to scripts
 * through the binder at the end. Path, network and platform questions start from the current
 * world's platform, looked up on each call, and fall back to a default when there is no world.
 * Conversions share one number parser, and both digest functions share one MD5 wrapper. Script
 * calls and script-error reports reach their managers through LuaHelper and quietly do nothing
 * when the manager is absent.
 */
#include "frame/util.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/core/platform.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "engine/ui/ui.h"
#include "frame/app_const.h"
#include "frame/event_manager.h"
#include "frame/lua_helper.h"
#include "frame/lua_manager.h"
#include "frame/memory.h"
#include "script/engine_kinds.h"

namespace frame {

namespace {

// Null when there is no current world, so callers must check before using it.
engine::Platform* platform() {
  engine::World* w = engine::World::currentOrNull();
  return w ? &w->platform() : nullptr;
}

std::string lowerAppName() {
  std::string name(AppConst::AppName);
  // The parameter is unsigned char because std::tolower is undefined for the negative values a
  // plain char can hold.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

// A folder as a prefix ending in "/"; empty stays empty, so nothing ever lands at the root.
std::string asFolder(std::string folder) {
  if (folder.empty()) return folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The loop above stops at one character, so "/" stays "/", while "data//" is cut to "data" and
  // becomes "data/" here.
  if (folder.back() != '/') folder += '/';
  return folder;
}

// The number a value stands for; a text must be a number as a whole (white space around allowed).
double numberOf(const engine::Value& o, const char* what) {
  switch (o.kind()) {
    case engine::ValueKind::Nil: return 0;
    case engine::ValueKind::Bool: return o.asBool() ? 1 : 0;
    case engine::ValueKind::Int:
    case engine::ValueKind::Number: return o.asNumber();
    case engine::ValueKind::String: {
      const std::string& s = o.asString();
      const char* begin = s.c_str();
      char* end = nullptr;
      errno = 0;
      // A text beyond double's range, such as "1e999", comes back as infinity; the integer
      // conversions then saturate it.
      const double d = std::strtod(begin, &end);
      while (end && *end && std::isspace(static_cast<unsigned char>(*end))) ++end;
      // The size comparison catches an embedded null character, where strtod stops early although
      // the string goes on.
      if (end == begin || *end != '\0' || end != begin + s.size())
        throw std::invalid_argument("cannot convert \"" + s + "\" to " + what);
      return d;
    }
    default: throw std::invalid_argument("cannot convert a " + std::string(engine::kindName(o.kind())) + " to " + what);
  }
}

// Rounds to the nearest integer and saturates: 2.5 gives 2, 3.5 gives 4, and 3000000000 as a
// 32-bit integer gives 2147483647.
template <class I>
I roundedInteger(const engine::Value& o, const char* what) {
  // Integers are clamped without passing through double, which could not hold every 64-bit value
  // above 2^53 exactly.
  if (o.kind() == engine::ValueKind::Int) {
    const std::int64_t v = o.asInt();
    return static_cast<I>(std::clamp<std::int64_t>(v, std::numeric_limits<I>::min(), std::numeric_limits<I>::max()));
  }
  const double d = numberOf(o, what);
  // NaN fails both range tests below, and casting it to an integer would be undefined, so it is
  // settled here.
  if (std::isnan(d)) return 0;
  // The default rounding mode rounds halves to even.
  const double r = std::nearbyint(d);
  if (r <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  // For 64 bits the maximum rounds up to 2^63 as a double, which no longer fits the type. Testing
  // with >= rather than > keeps that value away from the cast.
  if (r >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(r);
}

// One generator for both Random overloads, seeded on first use. It has no lock, so calls must not
// overlap across threads.
std::mt19937& rng() {
  static std::mt19937 gen{std::random_device{}()};
  return gen;
}

// Writes the high half of each byte first, so the byte 0x3f becomes "3f" and the output has two
// characters per byte.
std::string hex(const unsigned char* bytes, unsigned int n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (unsigned int i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0xf];
  }
  return out;
}

// One MD5 computation over a libcrypto context.
class Md5 {
 public:
  // The context is owned by the smart pointer before initialisation is tried, so it is freed even
  // when this constructor throws.
  Md5() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 is not available");
  }
  void update(const void* data, std::size_t n) {
    // Zero bytes are skipped, which covers an empty text and a file read that delivers nothing.
    if (n && EVP_DigestUpdate(ctx_.get(), data, n) != 1) throw std::runtime_error("MD5 update failed");
  }
  // Finishes the computation, so an object yields one digest and takes no further data. The buffer
  // has room for libcrypto's largest digest; n tells how many bytes were written, 16 for MD5.
  std::string hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), digest, &n) != 1) throw std::runtime_error("MD5 final failed");
    return hex(digest, n);
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

std::string text(const engine::Value& v) { return v.kind() == engine::ValueKind::String ? v.asString() : v.describe(); }

// Accepts a null transform, which lets callers pass on a parent without checking it first.
engine::GameObject* childOf(engine::Transform* t, const std::string& subnode) {
  if (!t) return nullptr;
  engine::Transform* found = t->Find(subnode);
  return found ? found->gameObject() : nullptr;
}

// This and the next function let scripts pass a Transform where Child and Peer take a GameObject.
engine::GameObject* childOfTransform(engine::Transform* t, const std::string& subnode) { return childOf(t, subnode); }
engine::GameObject* peerOfTransform(engine::Transform* t, const std::string& subnode) {
  return t ? childOf(t->parent(), subnode) : nullptr;
}

// Script side of CallMethod. The first two arguments must be strings and the rest are forwarded
// unchanged. The results are wrapped as one list value, so the script receives a single value
// however many the function returned, or nothing when there were none.
engine::ValueList callMethodFromScript(engine::Object*, std::span<const engine::Value> args) {
  if (args.size() < 2 || args[0].kind() != engine::ValueKind::String || args[1].kind() != engine::ValueKind::String)
    throw engine::BindingError("expected Util.CallMethod(module, function, values...)");
  const engine::ValueList results = Util::CallMethod(args[0].asString(), args[1].asString(), args.subspan(2));
  if (results.empty()) return {};
  return {engine::Value(results)};
}

}  // namespace

std::int32_t Util::Int(const engine::Value& o) { return roundedInteger<std::int32_t>(o, "an integer"); }

std::int64_t Util::Long(const engine::Value& o) { return roundedInteger<std::int64_t>(o, "an integer"); }

// Scales by 100, rounds and scales back: 3.14159 becomes 314.159, then 314, then 3.14. A tie goes
// to the even digit, so 0.125 becomes 0.12.
float Util::Float(const engine::Value& o) {
  const float f = static_cast<float>(numberOf(o, "a number"));
  if (!std::isfinite(f)) return f;
  return static_cast<float>(std::nearbyint(static_cast<double>(f) * 100.0) / 100.0);
}

int Util::Random(int min, int max) {
  // Besides answering an empty range, this guarantees max > min below, so max - 1 cannot overflow.
  if (max <= min) return min;
  // The distribution includes both its ends, hence max - 1: Random(0, 3) yields 0, 1 or 2.
  return std::uniform_int_distribution<int>(min, max - 1)(rng());
}

float Util::Random(float min, float max) {
  // Reversed bounds are swapped here, unlike in the integer overload, which returns min for them.
  if (max < min) std::swap(min, max);
  const double t = std::uniform_real_distribution<double>(0.0, 1.0)(rng());
  // The clamp keeps rounding to float from stepping outside the bounds.
  return std::clamp(static_cast<float>(min + (max - min) * t), min, max);
}

// "a_12_345" gives "345", "345" is returned as it is, and a text ending in "_" gives an empty
// string.
std::string Util::Uid(const std::string& uid) {
  const auto at = uid.rfind('_');
  return at == std::string::npos ? uid : uid.substr(at + 1);
}

// Reads the wall clock, which can jump when the system time is changed, so differences between two
// calls are not a dependable duration.
std::int64_t Util::GetTime() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

engine::GameObject* Util::Child(engine::GameObject* go, const std::string& subnode) {
  return go ? childOf(go->transform(), subnode) : nullptr;
}

engine::GameObject* Util::Peer(engine::GameObject* go, const std::string& subnode) {
  return go ? childOf(go->transform()->parent(), subnode) : nullptr;
}

// An unknown class name and a missing descendant both answer null, so the caller cannot tell them
// apart.
engine::Component* Util::Get(engine::GameObject* go, const std::string& subnode, const std::string& type) {
  const engine::TypeInfo* info = engine::registry().find(type);
  engine::GameObject* target = Child(go, subnode);
  return info && target ? target->GetComponent(*info) : nullptr;
}

engine::Component* Util::Add(engine::GameObject* go, const std::string& type) {
  const engine::TypeInfo* info = engine::registry().find(type);
  // Transform is refused because the loop below would destroy the one the object already has.
  if (!go || !info || !info->isComponent || info->cppType == typeid(engine::Transform)) return nullptr;
  // Destruction waits until the end of the frame, so the old components and the new one share the
  // object until then.
  for (engine::Component* old : go->GetComponents(*info)) engine::Destroy(old);
  return go->AddComponent(*info);
}

void Util::ClearChild(engine::GameObject* go) {
  if (!go) return;
  engine::Transform* t = go->transform();
  // The test runs before the decrement, so the unsigned index stops after child 0 and an object
  // without children skips the loop. Going downwards keeps the remaining indices valid.
  for (std::size_t i = t->childCount(); i-- > 0;) engine::Destroy(t->GetChild(i)->gameObject());
}

std::string Util::md5(std::string_view text) {
  Md5 m;
  m.update(text.data(), text.size());
  return m.hexDigest();
}

// Feeds the file to the digest in 64 KiB blocks, so memory use does not grow with file size. Every
// path that returns nothing sets error first, which the throwing overload relies on.
std::optional<std::string> Util::md5file(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "md5file() fail, error:cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  Md5 m;
  char buffer[64 * 1024];
  while (in) {
    in.read(buffer, sizeof buffer);
    // The last, short read puts the stream in a failed state but still delivers bytes, so gcount
    // is hashed before the loop tests the stream again. A file of 100000 bytes arrives as 65536
    // and then 34464.
    m.update(buffer, static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end also sets the fail bit, so only bad() tells a real read error from a normal
  // finish.
  if (in.bad()) {
    error = "md5file() fail, error:cannot read " + path;
    return std::nullopt;
  }
  return m.hexDigest();
}

std::string Util::md5file(const std::string& path) {
  std::string error;
  if (auto digest = md5file(path, error)) return *digest;
  throw std::runtime_error(error);
}

std::string Util::DataPath() {
  engine::Platform* p = platform();
  // Without this check the result would be a bare application folder relative to the working
  // directory.
  if (!p || p->dataFolder.empty()) return {};
  // Every platform keeps its data in the persistent folder; desktop and editor included.
  return asFolder(p->dataFolder) + lowerAppName() + "/";
}

// The engine's per-platform formulas ("jar:file://...!/assets/" on Android, ".../Raw/" on iOS,
// ".../StreamingAssets/" elsewhere) all name its streaming-assets folder; on this host that is the
// content folder, a plain folder on every platform.
std::string Util::AppContentPath() {
  engine::Platform* p = platform();
  return p ? asFolder(p->contentFolder) : std::string();
}

std::string Util::GetRelativePath() { return AppContentPath(); }

std::optional<std::string> Util::GetFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    engine::log::warn("Util.GetFileText: cannot read {}", path);
    return std::nullopt;
  }
  std::ostringstream out;
  // An empty file inserts nothing and the result is an empty string, which stays distinct from the
  // missing value for an unreadable file.
  out << in.rdbuf();
  return out.str();
}

bool Util::NetAvailable() {
  engine::Platform* p = platform();
  // Without a world the answer is false, the same as being offline.
  return p && p->reachability() != engine::Reachability::NotReachable;
}

bool Util::IsWifi() {
  engine::Platform* p = platform();
  return p && p->reachability() == engine::Reachability::ViaLocalAreaNetwork;
}

void Util::Log(const engine::Value& message) { engine::log::info("{}", text(message)); }
void Util::LogWarning(const engine::Value& message) { engine::log::warn("{}", text(message)); }
void Util::LogError(const engine::Value& message) { engine::log::error("{}", text(message)); }

// The frame:: qualifier is needed here and below: the bare name would find this member and call
// itself without end.
void Util::ClearMemory() { frame::ClearMemory(); }
void Util::ClearMemory2() { frame::ClearMemory2(); }

int Util::CheckRuntimeFile() {
  engine::Platform* p = platform();
  // Outside the editor the answer is 0 without looking at the disk.
  if (!p || !p->isEditor()) return 0;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path content = p->contentFolder;
  // The error_code overloads report a failed query through ec instead of throwing, and a folder
  // that cannot be queried counts as missing.
  if (content.empty() || !fs::is_directory(content, ec) || fs::is_empty(content, ec)) return -1;
  if (!fs::is_regular_file(content / "files.txt", ec)) return -1;
  return 0;
}

engine::Rect Util::GetCameraRect(const engine::Camera* camera, float sizeX, float sizeY) {
  if (!camera || !camera->gameObject()) return {};
  const glm::vec2 screen = engine::Camera::screenSize();
  // A screen height of zero would divide by zero, so the view is then taken as square.
  const float aspect = screen.y > 0 ? screen.x / screen.y : 1.0f;
  // orthographicSize is half the visible height. At size 5 on a 1920 by 1080 screen the view is 10
  // high and about 17.78 wide; a sizeX of 2 widens it to about 19.78, one unit on each side.
  const float width = sizeX + aspect * camera->orthographicSize * 2.0f;
  const float height = sizeY + camera->orthographicSize * 2.0f;
  const glm::vec3 position = camera->gameObject()->transform()->position();
  return {position.x - width / 2.0f, position.y - height / 2.0f, width, height};
}

bool Util::isUsePVR2() {
  const std::string data = DataPath();
  std::error_code ec;
  // An empty data folder is ruled out first, since the bare name would otherwise be looked up in
  // the working directory.
  return !data.empty() && std::filesystem::exists(data + "pvr2_abresources", ec);
}

engine::ValueList Util::CallMethod(std::string_view module, std::string_view func, std::span<const engine::Value> args) {
  LuaManager* lua = LuaHelper::GetLuaManager();
  if (!lua) return {};
  std::string name;
  name.reserve(module.size() + func.size() + 1);
  name.append(module).append(".").append(func);
  // The module and function are joined into one dotted name for this call. A missing result
  // becomes an empty list, so callers see a missing function and one that returns nothing alike.
  return lua->CallFunction(name, args).value_or(engine::ValueList{});
}

// For the error "e" and the stack "s" the text ends in "e\n ++ stack is : s----- Lua error end
// -----", with the backslash and the n as two literal characters.
std::string Util::luaExceptionText(std::string_view errorMsg, std::string_view stack) {
  std::string out = "------ Lua error begin ------\\n";
  out.append(errorMsg).append("\\n ++ stack is : ").append(stack).append("----- Lua error end -----");
  return out;
}

void Util::catchLuaException(const std::string& errorMsg, const std::string& stack) {
  EventManager* bus = LuaHelper::GetEventManager();
  // Without an event manager the report is dropped.
  if (!bus) return;
  engine::Platform* p = platform();
  const int platformCode = p && p->platform == engine::PlatformId::Android ? 1 : 2;
  // The values are positional, so listeners depend on this order.
  bus->Dispatch("lua_exception_event", engine::ValueList{luaExceptionText(errorMsg, stack), EventManager::serverTime(),
                                                         AppConst::game_version(), platformCode});
}

void Util::bind(engine::TypeRegistry::Builder<Util>& c) {
  using engine::GameObject;
  using engine::Transform;
  c.script();
  c.staticProperty("luaPaths", [] { return luaPaths; }, [](const std::vector<std::string>& v) { luaPaths = v; });
  c.staticMethod("Int", &Int);
  c.staticMethod("Long", &Long);
  c.staticMethod("Float", &Float);
  // The casts pick one overload each; both are registered under the same script name.
  c.staticMethod("Random", static_cast<int (*)(int, int)>(&Random));
  c.staticMethod("Random", static_cast<float (*)(float, float)>(&Random));
  c.staticMethod("Uid", &Uid);
  c.staticMethod("GetTime", &GetTime);
  c.staticMethod("Child", &Child);
  c.staticMethod("Child", &childOfTransform);
  c.staticMethod("Peer", &Peer);
  c.staticMethod("Peer", &peerOfTransform);
  c.staticMethod("Get", static_cast<engine::Component* (*)(GameObject*, const std::string&, const std::string&)>(&Get));
  c.staticMethod("Add", static_cast<engine::Component* (*)(GameObject*, const std::string&)>(&Add));
  c.staticMethod("ClearChild", &ClearChild);
  c.staticMethod("md5", &md5);
  // md5file is bound by hand (frame/lua_frame.cpp): its error message must reach scripts as it is.
  c.staticProperty("DataPath", &DataPath);
  c.staticMethod("AppContentPath", &AppContentPath);
  c.staticMethod("GetRelativePath", &GetRelativePath);
  c.staticMethod("GetFileText", &GetFileText);
  c.staticProperty("NetAvailable", &NetAvailable);
  c.staticProperty("IsWifi", &IsWifi);
  c.staticMethod("Log", &Log);
  c.staticMethod("LogWarning", &LogWarning);
  c.staticMethod("LogError", &LogError);
  c.staticMethod("ClearMemory", &ClearMemory);
  c.staticMethod("ClearMemory2", &ClearMemory2);
  c.staticMethod("CheckRuntimeFile", &CheckRuntimeFile);
  c.staticMethod("CheckEnvironment", &CheckEnvironment);
  c.staticMethod("GetCameraRect", &GetCameraRect);
  c.staticMethod("isDownloadPVR2Scene", &isDownloadPVR2Scene);
  c.staticMethod("isDownloadPVR2", &isDownloadPVR2);
  c.staticMethod("isUsePVR2", &isUsePVR2);
  // Bound raw because it takes any number of values after the two names, which a fixed signature
  // cannot express.
  c.rawMethod("CallMethod", &callMethodFromScript, true);
  // The plus sign turns the lambda into a plain function pointer. Nil becomes an empty text here
  // instead of its description, and other values are converted as for logging, so an error value
  // need not be a string.
  c.staticMethod("catchLuaException", +[](const engine::Value& msg, const engine::Value& stack) {
    catchLuaException(msg.isNil() ? std::string() : text(msg), stack.isNil() ? std::string() : text(stack));
  });
}

}  // namespace frame
