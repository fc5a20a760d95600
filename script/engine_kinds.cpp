/*
 * Binds static script members to the engine's services through tag classes that hold no data.
 * registerEngineKinds hands the tags to the type registry and adds the enums whose codes scripts
 * compare with. The bound functions look up the current world, its time and platform, or the
 * preference store on each call, so they follow a change of world without being bound again.
 * Without a world, time and platform come from default objects. The fixed step, the preference
 * store, the random generator and the screen data live here, outside the world.
 */
#include "script/engine_kinds.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "engine/core/input.h"
#include "engine/core/log.h"
#include "engine/core/platform.h"
#include "engine/core/type_registry.h"
#include "engine/core/world.h"
#include "engine/platform/preferences.h"
#include "engine/ui/ui.h"

namespace script {

using engine::TypeRegistry;
using engine::Value;
using engine::ValueList;

namespace {

// Kept outside engine::Time, so a value set by a script outlasts a change of world.
double gFixedDeltaTime = 0.02;
// The host's store, borrowed; while set it takes precedence over gOwnPreferences, which is opened
// only when needed.
engine::Preferences* gPreferences = nullptr;
std::unique_ptr<engine::Preferences> gOwnPreferences;

engine::World* world() { return engine::World::currentOrNull(); }

engine::Time& time() {
  // Stands in when no world is current. It is one shared object, so a setter called without a
  // world changes it, and later reads without a world see that value, but no world receives it.
  static engine::Time none;
  engine::World* w = world();
  return w ? w->time() : none;
}

engine::Platform& platform() {
  // Gives default platform data without a world, so callers need no null check.
  static engine::Platform none;
  engine::World* w = world();
  return w ? w->platform() : none;
}

engine::Preferences& preferences() {
  // Tested on each call, so a store given through usePreferences takes over at once, even if the
  // own store is already open.
  if (gPreferences) return *gPreferences;
  // Opened once and then kept: the data folder at first use decides between a file and memory, and
  // a later change of folder has no effect.
  if (!gOwnPreferences) {
    const std::string& folder = platform().dataFolder;
    gOwnPreferences = std::make_unique<engine::Preferences>(
        folder.empty() ? std::string(":memory:") : (std::filesystem::path(folder) / "playerprefs.db").string());
  }
  return *gOwnPreferences;
}

std::mt19937& rng() {
  // Seeded once, at first use. The Random members all draw from this one generator, so any draw
  // moves the sequence on for the others.
  static std::mt19937 engine(static_cast<std::uint32_t>(std::random_device{}()));
  return engine;
}

// Debug.Log and friends take any values: texts as they are, the rest in their readable form.
std::string joined(std::span<const Value> args) {
  std::string out;
  for (const Value& v : args) {
    // The space depends on the text gathered so far, so empty leading arguments add none: "", "a",
    // 3 starts with "a".
    if (!out.empty()) out += ' ';
    out += v.kind() == engine::ValueKind::String ? v.asString() : v.describe();
  }
  return out;
}

// The engine's platform codes, as scripts compare them with RuntimePlatform.
enum class RuntimePlatform { OSXEditor = 0, OSXPlayer = 1, WindowsPlayer = 2, WindowsEditor = 7, IPhonePlayer = 8,
                             Android = 11, LinuxPlayer = 13, LinuxEditor = 16 };

RuntimePlatform runtimePlatform() {
  switch (platform().platform) {
    case engine::PlatformId::Android: return RuntimePlatform::Android;
    case engine::PlatformId::IPhone: return RuntimePlatform::IPhonePlayer;
    case engine::PlatformId::Editor: return RuntimePlatform::LinuxEditor;
    case engine::PlatformId::Desktop: return RuntimePlatform::LinuxPlayer;
  }
  // Reached only for a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new platform is added without a case.
  return RuntimePlatform::LinuxPlayer;
}

const std::vector<std::pair<std::string, std::int64_t>>& systemLanguages() {
  // Serves both as the script enum and as the lookup for Application.systemLanguage, so names and
  // codes cannot drift apart.
  static const std::vector<std::pair<std::string, std::int64_t>> languages = {
      {"Afrikaans", 0},  {"Arabic", 1},     {"Basque", 2},      {"Belarusian", 3},         {"Bulgarian", 4},
      {"Catalan", 5},    {"Chinese", 6},    {"Czech", 7},       {"Danish", 8},             {"Dutch", 9},
      {"English", 10},   {"Estonian", 11},  {"Faroese", 12},    {"Finnish", 13},           {"French", 14},
      {"German", 15},    {"Greek", 16},     {"Hebrew", 17},     {"Hungarian", 18},         {"Icelandic", 19},
      {"Indonesian", 20}, {"Italian", 21},  {"Japanese", 22},   {"Korean", 23},            {"Latvian", 24},
      {"Lithuanian", 25}, {"Norwegian", 26}, {"Polish", 27},    {"Portuguese", 28},        {"Romanian", 29},
      {"Russian", 30},   {"SerboCroatian", 31}, {"Slovak", 32}, {"Slovenian", 33},         {"Spanish", 34},
      {"Swedish", 35},   {"Thai", 36},      {"Turkish", 37},    {"Ukrainian", 38},         {"Vietnamese", 39},
      {"ChineseSimplified", 40}, {"ChineseTraditional", 41}, {"Unknown", 42}};
  return languages;
}

// Tag classes: scripts see only their static members.
struct TimeKind {
  static void bind(TypeRegistry::Builder<TimeKind>& c) {
    c.script();
    c.staticProperty("time", [] { return time().time; });
    c.staticProperty("unscaledTime", [] { return time().unscaledTime; });
    c.staticProperty("deltaTime", [] { return time().deltaTime; });
    c.staticProperty("unscaledDeltaTime", [] { return time().unscaledDeltaTime; });
    // A negative scale is stored as 0, so scripts can stop time but not reverse it.
    c.staticProperty("timeScale", [] { return time().timeScale; }, [](double s) { time().timeScale = s < 0 ? 0 : s; });
    c.staticProperty("maximumDeltaTime", [] { return time().maximumDeltaTime; },
                     [](double s) { time().maximumDeltaTime = s; });
    // Zero, negative and NaN steps are ignored and the old one stays. Code that advances by
    // fixedDeltaTime() can count on a positive step.
    c.staticProperty("fixedDeltaTime", [] { return gFixedDeltaTime; },
                     [](double s) { gFixedDeltaTime = s > 0 ? s : gFixedDeltaTime; });
    c.staticProperty("frameCount", [] { return time().frameCount; });
    c.staticProperty("realtimeSinceStartup", [] {
      // Asks the world's clock at the moment of the call, whereas the other members read fields
      // stored in engine::Time.
      engine::World* w = world();
      return w ? w->clock().now() : 0.0;
    });
  }
};

struct ApplicationKind {
  static void bind(TypeRegistry::Builder<ApplicationKind>& c) {
    c.script();
    c.staticProperty("platform", [] { return runtimePlatform(); });
    c.staticProperty("isMobilePlatform", [] { return platform().isMobile(); });
    c.staticProperty("isEditor", [] { return platform().isEditor(); });
    // Playing here simply means that a world is current.
    c.staticProperty("isPlaying", [] { return world() != nullptr; });
    c.staticProperty("isFocused", [] { return platform().focused(); });
    c.staticProperty("isBatchMode", [] { return platform().batchMode; });
    c.staticProperty("targetFrameRate", [] { return time().targetFrameRate; },
                     [](int fps) { time().targetFrameRate = fps; });
    c.staticProperty("persistentDataPath", [] { return platform().dataFolder; });
    c.staticProperty("streamingAssetsPath", [] { return platform().contentFolder; });
    c.staticProperty("internetReachability", [] { return static_cast<int>(platform().reachability()); });
    c.staticProperty("systemLanguage", [] {
      // An exact, case-sensitive search: "Polish" gives 27, while "polish" matches nothing and
      // gives 42.
      for (const auto& [name, code] : systemLanguages())
        if (name == platform().systemLanguage) return code;
      // The type is spelled out because both returns of the lambda must deduce the same type; a
      // plain 42 would be an int and not compile.
      return std::int64_t{42};
    });
    // The plus sign turns the lambda into a plain function pointer, the form the other static
    // methods are passed in. Without a world the call does nothing.
    c.staticMethod("Quit", +[] {
      if (engine::World* w = world()) w->quit();
    });
  }
};

struct ScreenKind {
  static void bind(TypeRegistry::Builder<ScreenKind>& c) {
    c.script();
    // The cast drops any fraction of a pixel, so scripts see whole numbers.
    c.staticProperty("width", [] { return static_cast<int>(engine::ui::screenSize().x); });
    c.staticProperty("height", [] { return static_cast<int>(engine::ui::screenSize().y); });
    c.staticProperty("dpi", [] { return screen().dpi; });
    c.staticProperty("sleepTimeout", [] { return screen().sleepTimeout; }, [](int t) { screen().sleepTimeout = t; });
  }
};

struct SystemInfoKind {
  static void bind(TypeRegistry::Builder<SystemInfoKind>& c) {
    c.script();
    c.staticProperty("deviceModel", [] { return platform().deviceModel; });
    c.staticProperty("deviceUniqueIdentifier", [] { return platform().deviceUniqueIdentifier; });
    c.staticProperty("operatingSystem", [] { return platform().operatingSystem; });
    c.staticProperty("systemMemorySize", [] { return platform().systemMemoryMB; });
    c.staticProperty("processorCount", [] { return static_cast<int>(std::thread::hardware_concurrency()); });
    // 1: handheld, 3: desktop (the engine's device type codes).
    c.staticProperty("deviceType", [] { return platform().isMobile() ? 1 : 3; });
  }
};

struct DebugKind {
  static void bind(TypeRegistry::Builder<DebugKind>& c) {
    c.script();
    // Receives all arguments as one span, which is what lets scripts log any number of values; the
    // empty list returned means no results.
    c.rawMethod("Log", [](engine::Object*, std::span<const Value> args) {
      engine::log::info("{}", joined(args));
      return ValueList{};
    }, true);
    c.rawMethod("LogWarning", [](engine::Object*, std::span<const Value> args) {
      engine::log::warn("{}", joined(args));
      return ValueList{};
    }, true);
    c.rawMethod("LogError", [](engine::Object*, std::span<const Value> args) {
      engine::log::error("{}", joined(args));
      return ValueList{};
    }, true);
  }
};

struct PlayerPrefsKind {
  // These wrappers fetch the store on each call instead of binding one object, so a store switched
  // at run time is used from the next call on.
  static void setInt(const std::string& k, int v) { preferences().SetInt(k, v); }
  static int getInt(const std::string& k) { return preferences().GetInt(k); }
  static int getIntOr(const std::string& k, int d) { return preferences().GetInt(k, d); }
  static void setFloat(const std::string& k, float v) { preferences().SetFloat(k, v); }
  static float getFloat(const std::string& k) { return preferences().GetFloat(k); }
  static float getFloatOr(const std::string& k, float d) { return preferences().GetFloat(k, d); }
  static void setString(const std::string& k, const std::string& v) { preferences().SetString(k, v); }
  static std::string getString(const std::string& k) { return preferences().GetString(k); }
  static std::string getStringOr(const std::string& k, const std::string& d) { return preferences().GetString(k, d); }
  static bool hasKey(const std::string& k) { return preferences().HasKey(k); }
  static void deleteKey(const std::string& k) { preferences().DeleteKey(k); }
  static void deleteAll() { preferences().DeleteAll(); }
  static void save() { preferences().Save(); }

  static void bind(TypeRegistry::Builder<PlayerPrefsKind>& c) {
    c.script();
    c.staticMethod("SetInt", &setInt);
    c.staticMethod("GetInt", &getInt);
    // Two functions share the name: one argument leaves the fallback for a missing key to the
    // store, two arguments supply it. GetFloat and GetString do the same.
    c.staticMethod("GetInt", &getIntOr);
    c.staticMethod("SetFloat", &setFloat);
    c.staticMethod("GetFloat", &getFloat);
    c.staticMethod("GetFloat", &getFloatOr);
    c.staticMethod("SetString", &setString);
    c.staticMethod("GetString", &getString);
    c.staticMethod("GetString", &getStringOr);
    c.staticMethod("HasKey", &hasKey);
    c.staticMethod("DeleteKey", &deleteKey);
    c.staticMethod("DeleteAll", &deleteAll);
    c.staticMethod("Save", &save);
  }
};

struct RandomKind {
  // An integer from min inclusive to max exclusive (min when the range is empty).
  static int rangeInt(int min, int max) {
    // Also guards the next line: with max <= min the closed range min..max - 1 would be invalid
    // for the distribution, and max - 1 could overflow.
    if (max <= min) return min;
    // The distribution includes both ends, hence max - 1: a range of 1 to 4 yields 1, 2 or 3.
    return std::uniform_int_distribution<int>(min, max - 1)(rng());
  }
  // A number from min to max, both inclusive.
  static double rangeFloat(double min, double max) {
    // Reversed bounds are swapped here, whereas the integer form returns min for them.
    if (max < min) std::swap(min, max);
    return min + (max - min) * std::uniform_real_distribution<double>(0.0, 1.0)(rng());
  }
  // The same seed repeats the same draws, provided the calls come in the same order. Other
  // standard libraries may turn the same generator output into different numbers, since the
  // distributions' algorithms are not standardised. A negative seed wraps, so -1 becomes
  // 4294967295.
  static void initState(int seed) { rng().seed(static_cast<std::uint32_t>(seed)); }

  static void bind(TypeRegistry::Builder<RandomKind>& c) {
    c.script();
    // fitScore separates the two: whole numbers fit an integer parameter more closely, numbers
    // with a fraction a floating-point one. Range(1, 4) therefore suits the first and Range(0.5,
    // 4) the second.
    c.staticMethod("Range", &rangeInt);
    c.staticMethod("Range", &rangeFloat);
    c.staticMethod("InitState", &initState);
    c.staticProperty("value", [] { return std::uniform_real_distribution<double>(0.0, 1.0)(rng()); });
    c.staticProperty("insideUnitCircle", [] {
      std::uniform_real_distribution<float> d(-1.0f, 1.0f);
      // Points are drawn in the square from -1 to 1 and those outside the circle are rejected,
      // which keeps the spread even over the area. About 79 percent (pi / 4) are accepted, so the
      // loop ends quickly, but the number of draws taken from the generator varies.
      for (;;) {
        const glm::vec2 p(d(rng()), d(rng()));
        if (p.x * p.x + p.y * p.y <= 1.0f) return p;
      }
    });
  }
};

// Keys by KeyCode value or by name ("return", "a", "UpArrow"); a name that is no key is a script error.
struct InputKind {
  static engine::KeyCode named(const std::string& name) {
    const auto k = engine::Input::keyFromName(name);
    // Throwing makes a misspelt name visible; returning false would look like a key that is not
    // pressed.
    if (!k) throw engine::BindingError("Input: no key named \"" + name + "\"");
    return *k;
  }
  static bool getKey(engine::KeyCode k) { return engine::Input::GetKey(k); }
  static bool getKeyDown(engine::KeyCode k) { return engine::Input::GetKeyDown(k); }
  static bool getKeyUp(engine::KeyCode k) { return engine::Input::GetKeyUp(k); }
  static bool getKeyNamed(std::string name) { return engine::Input::GetKey(named(name)); }
  static bool getKeyDownNamed(std::string name) { return engine::Input::GetKeyDown(named(name)); }
  static bool getKeyUpNamed(std::string name) { return engine::Input::GetKeyUp(named(name)); }

  static void bind(TypeRegistry::Builder<InputKind>& c) {
    c.script();
    c.staticMethod("GetKey", &getKey);
    // The named form is a second overload. A text scores 2 for a text parameter but at most 0 for
    // a numeric one, so even "1" is taken as a key name.
    c.staticMethod("GetKey", &getKeyNamed);
    c.staticMethod("GetKeyDown", &getKeyDown);
    c.staticMethod("GetKeyDown", &getKeyDownNamed);
    c.staticMethod("GetKeyUp", &getKeyUp);
    c.staticMethod("GetKeyUp", &getKeyUpNamed);
    c.staticProperty("inputString", [] { return engine::Input::inputString(); });
  }
};

}  // namespace

double fixedDeltaTime() { return gFixedDeltaTime; }

// Null goes back to the own store, and nothing is copied between the two. The pointer is only
// borrowed, so the store must outlive its use here or be replaced first.
void usePreferences(engine::Preferences* p) { gPreferences = p; }

ScreenInfo& screen() {
  // Callers get a reference to one shared object, so what the host writes is what Screen reports
  // at the next read, and a script's sleepTimeout is visible to the host.
  static ScreenInfo info;
  return info;
}

void registerEngineKinds() {
  TypeRegistry& r = engine::registry();
  r.add<TimeKind>("Time");
  r.add<ApplicationKind>("Application");
  r.add<ScreenKind>("Screen");
  r.add<SystemInfoKind>("SystemInfo");
  r.add<DebugKind>("Debug");
  r.add<PlayerPrefsKind>("PlayerPrefs");
  r.add<RandomKind>("Random");
  r.add<InputKind>("Input");
  // The enums are added only if the name is still free, so a registration made earlier is kept and
  // a repeated call does not add them twice.
  if (!r.findEnum("KeyCode")) {
    std::vector<std::pair<std::string, std::int64_t>> keys;
    // Built from the engine's own key list, so a key added there reaches scripts without a change
    // here.
    for (const engine::KeyCode k : engine::Input::keys()) keys.emplace_back(engine::Input::keyName(k), static_cast<std::int64_t>(k));
    r.addEnum("KeyCode", std::move(keys));
  }
  // These codes repeat the RuntimePlatform enumerators above, which Application.platform returns.
  // Both must change together, or a script's comparison with a named platform fails.
  if (!r.findEnum("RuntimePlatform"))
    r.addEnum("RuntimePlatform", {{"OSXEditor", 0}, {"OSXPlayer", 1}, {"WindowsPlayer", 2}, {"WindowsEditor", 7},
                                  {"IPhonePlayer", 8}, {"Android", 11}, {"LinuxPlayer", 13}, {"LinuxEditor", 16}});
  if (!r.findEnum("NetworkReachability"))
    r.addEnum("NetworkReachability",
              {{"NotReachable", 0}, {"ReachableViaCarrierDataNetwork", 1}, {"ReachableViaLocalAreaNetwork", 2}});
  if (!r.findEnum("SystemLanguage")) r.addEnum("SystemLanguage", systemLanguages());
}

}  // namespace script
