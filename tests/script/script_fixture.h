// A world on a fixed clock with a script VM over it, and a few host classes registered for the tests
// under the "test" namespace (test.Counter, test.Special, test.Tag, test.Mode).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <lua.hpp>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/engine_types.h"
#include "script/vm.h"
#include "tests/support/test_world.h"

namespace scripttest {

// Gives script tests a world on a fixed clock, a VM over it, and host classes whose members take
// and return many kinds of value. `registerTestTypes` enters the classes in the shared type
// registry through their `bind` functions before the fixture makes its VM. A test derived from
// ScriptTest then runs Lua with `run`, `eval` or `errorOf` and steps time with `frames`, while
// errors the VM reports gather in `errors`. The registry and Counter's static members outlive a
// single test.
enum class Mode { Idle = 0, Busy = 1, Done = 2 };

// A plain host object with every kind of member the binder exposes.
class Counter : public engine::Object {
 public:
  Counter() { ++live; }
  ~Counter() override { --live; }
  // Instances now alive, Special included, so a test can see whether an object that Lua held has
  // been destroyed.
  static inline int live = 0;
  // Backs the writable static property of the same name; a value set by one test is still there
  // for the next in the same process.
  static inline int mode = 0;

  double value = 0;
  std::string label = "counter";
  std::int64_t big = 0;
  bool flag = false;
  Mode state = Mode::Idle;
  engine::CallablePtr listener;

  double Add(double x) { return value += x; }
  int hits() const { return hits_; }
  // This and the three functions after it share the script name `Pick`, and each returns a
  // different word, so the result shows which overload the arguments chose.
  std::string Pick(int) const { return "integer"; }
  std::string PickNumber(double) const { return "number"; }
  std::string PickText(const std::string&) const { return "string"; }
  std::string PickTwo(int, int) const { return "two"; }
  std::string Describe() const { return label + "=" + std::to_string(static_cast<int>(value)); }
  void Fail() { throw std::runtime_error("counter failed on purpose"); }
  void SetListener(engine::CallablePtr f) { listener = std::move(f); }
  // Calls the listener with the arguments (on the allocation-free path); returns its first result.
  engine::Value Fire(engine::Value a, engine::Value b) {
    // Counted before the listener check, so a Fire with no listener also raises `hits`.
    ++hits_;
    if (!listener) return {};
    const engine::Value args[] = {std::move(a), std::move(b)};
    engine::Value result[1];
    // False from `callInto` gives an empty Value, the same result as having no listener.
    return listener->callInto(args, result) ? result[0] : engine::Value();
  }
  Counter* Self() { return this; }
  double Measure(const std::string& text) const { return static_cast<double>(text.size()) + value; }
  // A null `other` gives -1 instead of being dereferenced.
  double Gap(Counter* other) const { return other ? value - other->value : -1; }
  static int Count(std::string_view text, std::string_view of) {
    int n = 0;
    // Moving on by one counts overlapping matches: "aa" is in "aaa" twice. An empty `of` would
    // match at each position, so the guard makes it count 0.
    for (std::size_t at = text.find(of); !of.empty() && at != std::string_view::npos; at = text.find(of, at + 1)) ++n;
    return n;
  }

  static double Sum(double a, double b) { return a + b; }
  static double Inverse(double a) {
    if (a == 0) throw std::runtime_error("no inverse of zero");
    return 1 / a;
  }
  static bool Positive(double a) { return a > 0; }
  static std::vector<int> Range(int n) {
    std::vector<int> out;
    for (int i = 1; i <= n; ++i) out.push_back(i);
    return out;
  }
  static engine::ValueMap Tally(const std::vector<std::string>& words) {
    engine::ValueMap out;
    for (const std::string& w : words) {
      // The map is filled as a list of pairs and searched from the front, so keys stay in order of
      // first appearance: a, b, a gives a = 2, then b = 1.
      auto it = std::find_if(out.begin(), out.end(), [&](const auto& kv) { return kv.first.asString() == w; });
      if (it == out.end()) out.emplace_back(engine::Value(w), engine::Value(1));
      else it->second = engine::Value(it->second.asInt() + 1);
    }
    return out;
  }
  static std::string Reverse(const std::string& s) { return std::string(s.rbegin(), s.rend()); }
  static std::size_t Length(const std::string& s) { return s.size(); }
  static std::int64_t Twice(std::int64_t v) { return v * 2; }
  static glm::vec3 Mid(glm::vec3 a, glm::vec3 b) { return (a + b) * 0.5f; }
  static glm::vec2 Flip(glm::vec2 v) { return {v.y, v.x}; }
  static engine::Color Darker(engine::Color c) { return {c.r / 2, c.g / 2, c.b / 2, c.a}; }
  // Moves x and y back by `by` and adds twice that to the sizes, so the centre stays: width 10
  // grown by 2 becomes 14.
  static engine::Rect Grow(engine::Rect r, float by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }
  static glm::quat Conjugate(glm::quat q) { return glm::conjugate(q); }
  static engine::Value Echo(engine::Value v) { return v; }
  static std::string KindOf(engine::Value v) { return std::string(engine::kindName(v.kind())); }
  // A missing second argument counts as 100, so Variadic(1) is 101.
  static int Variadic(int first, std::optional<int> second) { return first + second.value_or(100); }
  // Overloads on tables: a list form beside a dictionary form, and beside an untyped one.
  static std::string ShapeList(const std::vector<engine::Value>& v) { return "list of " + std::to_string(v.size()); }
  static std::string ShapeMap(const engine::ValueMap& m) { return "map of " + std::to_string(m.size()); }
  static std::string FormList(const std::vector<std::string>& v) { return "list of " + std::to_string(v.size()); }
  static std::string FormAny(const engine::Value& v) { return std::string(engine::kindName(v.kind())); }

  static void bind(engine::TypeRegistry::Builder<Counter>& c) {
    using engine::ReadOnly;
    using engine::Script;
    c.script();
    c.field("value", &Counter::value, Script);
    c.field("label", &Counter::label, Script);
    c.field("big", &Counter::big, Script);
    c.field("flag", &Counter::flag, Script);
    c.field("state", &Counter::state, Script);
    // Uses the same storage as `label`, so a write through `label` shows here too.
    c.field("fixedLabel", &Counter::label, Script | ReadOnly);
    c.property("hits", &Counter::hits);
    c.method("Add", &Counter::Add);
    c.method("Pick", &Counter::Pick);
    c.method("Pick", &Counter::PickNumber);
    c.method("Pick", &Counter::PickText);
    c.method("Pick", &Counter::PickTwo);
    c.method("Describe", &Counter::Describe);
    c.method("Fail", &Counter::Fail);
    c.method("SetListener", &Counter::SetListener);
    c.method("Fire", &Counter::Fire);
    c.method("Self", &Counter::Self);
    c.method("Measure", &Counter::Measure);
    c.method("Gap", &Counter::Gap);
    c.staticMethod("Count", &Counter::Count);
    c.staticMethod("Sum", &Counter::Sum);
    c.staticMethod("Inverse", &Counter::Inverse);
    c.staticMethod("Positive", &Counter::Positive);
    c.staticMethod("Range", &Counter::Range);
    c.staticMethod("Tally", &Counter::Tally);
    c.staticMethod("Reverse", &Counter::Reverse);
    c.staticMethod("Length", &Counter::Length);
    c.staticMethod("Twice", &Counter::Twice);
    c.staticMethod("Mid", &Counter::Mid);
    c.staticMethod("Flip", &Counter::Flip);
    c.staticMethod("Darker", &Counter::Darker);
    c.staticMethod("Grow", &Counter::Grow);
    c.staticMethod("Conjugate", &Counter::Conjugate);
    c.staticMethod("Echo", &Counter::Echo);
    c.staticMethod("KindOf", &Counter::KindOf);
    c.staticMethod("Variadic", &Counter::Variadic);
    // For `Shape` and `Form` alike the list form is added second. A call that answers "list of"
    // was therefore not settled by taking the first entry.
    c.staticMethod("Shape", &Counter::ShapeMap);
    c.staticMethod("Shape", &Counter::ShapeList);
    c.staticMethod("Form", &Counter::FormAny);
    c.staticMethod("Form", &Counter::FormList);
    c.staticProperty("live", [] { return live; });
    c.staticProperty("mode", [] { return mode; }, [](int m) { mode = m; });
    c.rawMethod("Spread", [](engine::Object*, std::span<const engine::Value> args) {
      // Gives the arguments back in reverse, however many there are: 1, 2, 3 comes out as 3, 2, 1.
      engine::ValueList out(args.rbegin(), args.rend());
      return out;
    }, true);
  }

 private:
  // Raised by Fire alone; scripts see it through the getter-only property `hits`.
  int hits_ = 0;
};

// A derived class: answers Counter's members and its own.
class Special : public Counter {
 public:
  std::string Extra() const { return "extra:" + label; }
  // Hides Counter's Describe.
  std::string Describe() const { return "special"; }
  static void bind(engine::TypeRegistry::Builder<Special>& c) {
    // Links the type to Counter, which is how scripts reach the inherited members on a Special.
    c.base<Counter>().script();
    c.method("Extra", &Special::Extra);
    // Describe is not virtual, so it is this binding under the same name, and not C++ dispatch,
    // that gives a script "special".
    c.method("Describe", &Special::Describe);
  }
};

// A component to look up by type.
class Tag : public engine::Component {
 public:
  std::string note = "tagged";
  static void bind(engine::TypeRegistry::Builder<Tag>& c) {
    c.base<engine::Component>().script();
    c.field("note", &Tag::note, engine::Script);
  }
};

inline void registerTestTypes() {
  engine::registerEngineTypes();
  engine::TypeRegistry& r = engine::registry();
  // The registry is shared and this function runs for each test, so later calls have to stop here.
  // Finding `test.Counter` is enough, as the four names are added together.
  if (r.find("test.Counter")) return;
  r.add<Counter>("test.Counter");
  r.add<Special>("test.Special");
  r.add<Tag>("test.Tag");
  // Listed by hand, so names and numbers must be kept in step with the Mode enum.
  r.addEnum("test.Mode", {{"Idle", 0}, {"Busy", 1}, {"Done", 2}});
}

// The test world plus a VM whose errors are collected rather than logged.
class ScriptTest : public ::testing::Test {
 protected:
  ScriptTest() {
    registerTestTypes();
    vm_ = std::make_unique<script::Vm>(options());
  }

  script::Vm::Options options() {
    script::Vm::Options o;
    o.world = &world_.world();
    // Captures the fixture by pointer, so the VM must not outlive it.
    o.onError = [this](const std::string& e) { errors.push_back(e); };
    return o;
  }

  script::Vm& vm() { return *vm_; }
  // The new VM is built before the old one is destroyed, so for a moment two of them share the
  // world.
  void resetVm() { vm_ = std::make_unique<script::Vm>(options()); }
  // After this `vm()` would dereference null, so `run`, `eval` and `errorOf` must wait for
  // `resetVm()`.
  void closeVm() { vm_.reset(); }

  // Runs Lua code that must succeed.
  void run(const std::string& code) {
    // Lets the failure message show an error only if this call added it, not one left from before.
    const std::size_t before = errors.size();
    // ASSERT leaves only `run`; the calling test goes on.
    ASSERT_TRUE(vm().doString(code, "test")) << (errors.size() > before ? errors.back() : "");
  }
  // Evaluates "return <expr>" to one value.
  engine::Value eval(const std::string& expr) {
    auto r = vm().eval("return " + expr, "test");
    EXPECT_TRUE(r.has_value()) << (errors.empty() ? "" : errors.back());
    // Keeps the first result and drops the rest; a failed chunk or one without results gives an
    // empty Value.
    return r && !r->empty() ? r->front() : engine::Value();
  }
  // The message of the error `code` raises (through pcall, so the VM reports nothing).
  std::string errorOf(const std::string& code) {
    // `code` is pasted into a function body, so it has to be whole statements. If it does not
    // compile, `pcall` is never reached, the chunk itself fails and the answer is "". `tostring`
    // covers error values that are not strings.
    auto r = vm().eval("local ok, err = pcall(function() " + code + " end) return ok, tostring(err)", "test");
    EXPECT_TRUE(r && r->size() == 2);
    if (!r || r->size() != 2) return "";
    EXPECT_FALSE((*r)[0].asBool()) << "no error from: " << code;
    return (*r)[1].asString();
  }
  void frames(int n = 1) { world_.frames(n); }
  engine::World& world() { return world_.world(); }
  testing_support::TestWorld& testWorld() { return world_; }

  std::vector<std::string> errors;

 private:
  // The order matters: members are destroyed from last to first, so the VM goes before the world
  // it points to, and `errors`, which its callback writes to, goes after both.
  testing_support::TestWorld world_;
  std::unique_ptr<script::Vm> vm_;
};

}  // namespace scripttest
