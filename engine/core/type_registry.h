// The one registry of host classes: name, base, factory, serialisable fields and script-visible
// members. The scene loader and the script binder both read it; nothing else keeps a list of classes.
//
// A class registers itself with a static `bind(ClassBuilder<T>&)`; each library lists its classes in
// one function that calls `TypeRegistry::add<T>(name)`.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/value.h"

namespace engine {

class Component;
class GameObject;

// Member flags.
enum MemberFlags : std::uint32_t {
  Serialized = 1u << 0,  // read from and copied with scenes and templates
  Script = 1u << 1,      // visible to scripts
  ReadOnly = 1u << 2,    // scripts may read but not write
};

// Raised by member thunks for misuse (wrong argument kind, a missing object); the script binder turns
// it into a script error naming the member.
class BindingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a parameter or field accepts: a value kind, and for objects the expected class.
struct TypeRef {
  ValueKind kind = ValueKind::Nil;
  std::type_index objectType = typeid(void);  // typeid(void): any object
  bool optional = false;                       // nil is accepted (pointers, callables, Value)
  bool any = false;                            // a raw Value: anything goes
};

struct FieldInfo {
  std::string name;
  TypeRef type;
  std::uint32_t flags = 0;
  // `self` is the owning Object, or null for a static field. `set` returns false on a wrong kind.
  std::function<Value(Object* self)> get;
  std::function<bool(Object* self, const Value&)> set;
  bool isStatic = false;
  bool readOnly() const { return (flags & ReadOnly) || !set; }
  // Optional direct paths for number and boolean fields, so binders read and write hot fields without
  // boxing a Value or going through std::function. `target` holds what they need.
  double (*getNumber)(const FieldInfo&, Object* self) = nullptr;
  void (*setNumber)(const FieldInfo&, Object* self, double value) = nullptr;
  std::shared_ptr<void> target;
};

// An argument as a binder's direct path hands it over, unboxed: a number (a boolean as 0 or 1), a
// text that lives as long as the call, or an object (null for nil or a destroyed one) already checked
// against the parameter's class.
struct DirectArg {
  double number = 0;
  std::string_view text;
  Object* object = nullptr;
};

struct MethodInfo {
  using Invoke = Value (*)(const MethodInfo&, Object* self, const Value* args, std::size_t count);
  std::string name;
  bool isStatic = false;
  std::vector<TypeRef> params;
  TypeRef result;
  // Raw methods take every argument as given (any count) and return a list of results.
  bool raw = false;
  Invoke invoke = nullptr;
  // Holds the C++ callable; `invoke` knows its concrete type.
  std::shared_ptr<void> target;
  // Optional direct path for operations whose parameters are numbers or booleans and whose result is a
  // number, a boolean or nothing: `count` equals params.size(); the result is 0 for nothing and 0/1 for
  // a boolean. Binders use it to call without boxing arguments into Values.
  using NumberInvoke = double (*)(const MethodInfo&, Object* self, const double* args, std::size_t count);
  NumberInvoke invokeNumbers = nullptr;
  // The same for operations that also take texts or objects (by plain pointer): each argument comes
  // as a DirectArg, the result as for invokeNumbers.
  using DirectInvoke = double (*)(const MethodInfo&, Object* self, const DirectArg* args, std::size_t count);
  DirectInvoke invokeDirect = nullptr;

  Value call(Object* self, std::span<const Value> args) const { return invoke(*this, self, args.data(), args.size()); }
};

struct EnumInfo {
  std::string name;
  std::vector<std::pair<std::string, std::int64_t>> values;
};

struct TypeInfo {
  std::string name;  // dotted for namespaced classes ("lc.GameValue")
  std::type_index cppType = typeid(void);
  const TypeInfo* base = nullptr;
  std::unique_ptr<Object> (*factory)() = nullptr;  // null: abstract or static-only
  bool scriptVisible = false;
  bool isComponent = false;
  bool isGameObject = false;
  std::vector<FieldInfo> fields;
  std::vector<MethodInfo> methods;
  // What a script's Class.New(values...) runs on the fresh object: instance operations taking the
  // values, chosen as overloads are. Without one, New takes no values.
  std::vector<MethodInfo> constructors;

  bool isA(const TypeInfo& other) const {
    for (const TypeInfo* t = this; t; t = t->base)
      if (t == &other) return true;
    return false;
  }
  // Searches this class, then its bases.
  const FieldInfo* findField(std::string_view field) const;
  // Every overload of the name, most derived class first.
  std::vector<const MethodInfo*> findMethods(std::string_view method) const;
};

class TypeRegistry;
TypeRegistry& registry();

// ---- value conversions between C++ types and Value ----

template <class T>
struct ValueTraits;

template <class T>
concept ObjectType = std::is_base_of_v<Object, T>;

template <>
struct ValueTraits<Value> {
  static TypeRef type() { return {ValueKind::Nil, typeid(void), true, true}; }
  static const Value& from(const Value& v) { return v; }
  static Value to(Value v) { return v; }
};
template <>
struct ValueTraits<bool> {
  static TypeRef type() { return {ValueKind::Bool}; }
  static bool from(const Value& v) { return v.asBool(); }
  static Value to(bool b) { return b; }
};
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct ValueTraits<T> {
  static TypeRef type() { return {ValueKind::Int}; }
  static T from(const Value& v) { return static_cast<T>(v.asInt()); }
  static Value to(T i) { return static_cast<std::int64_t>(i); }
};
template <class T>
  requires std::is_enum_v<T>
struct ValueTraits<T> {
  static TypeRef type() { return {ValueKind::Int}; }
  static T from(const Value& v) { return static_cast<T>(v.asInt()); }
  static Value to(T e) { return static_cast<std::int64_t>(e); }
};
template <class T>
  requires std::is_floating_point_v<T>
struct ValueTraits<T> {
  static TypeRef type() { return {ValueKind::Number}; }
  static T from(const Value& v) { return static_cast<T>(v.asNumber()); }
  static Value to(T d) { return static_cast<double>(d); }
};
template <>
struct ValueTraits<std::string> {
  static TypeRef type() { return {ValueKind::String}; }
  static const std::string& from(const Value& v) { return v.asString(); }
  static Value to(std::string s) { return Value(std::move(s)); }
};
template <>
struct ValueTraits<std::string_view> {
  static TypeRef type() { return {ValueKind::String}; }
  static std::string_view from(const Value& v) { return v.asString(); }
  static Value to(std::string_view s) { return Value(s); }
};
template <>
struct ValueTraits<glm::vec2> {
  static TypeRef type() { return {ValueKind::Vector2}; }
  static glm::vec2 from(const Value& v) { return v.asVector2(); }
  static Value to(glm::vec2 x) { return x; }
};
template <>
struct ValueTraits<glm::vec3> {
  static TypeRef type() { return {ValueKind::Vector3}; }
  static glm::vec3 from(const Value& v) { return v.asVector3(); }
  static Value to(glm::vec3 x) { return x; }
};
template <>
struct ValueTraits<glm::quat> {
  static TypeRef type() { return {ValueKind::Quaternion}; }
  static glm::quat from(const Value& v) { return v.asQuaternion(); }
  static Value to(glm::quat x) { return x; }
};
template <>
struct ValueTraits<Color> {
  static TypeRef type() { return {ValueKind::Color}; }
  static Color from(const Value& v) { return v.asColor(); }
  static Value to(Color x) { return x; }
};
template <>
struct ValueTraits<Rect> {
  static TypeRef type() { return {ValueKind::Rect}; }
  static Rect from(const Value& v) { return v.asRect(); }
  static Value to(Rect x) { return x; }
};
template <>
struct ValueTraits<CallablePtr> {
  static TypeRef type() { return {ValueKind::Function, typeid(void), true}; }
  static CallablePtr from(const Value& v) { return v.isNil() ? nullptr : v.asFunction(); }
  static Value to(CallablePtr f) { return f ? Value(std::move(f)) : Value(); }
};
template <>
struct ValueTraits<ValueList> {
  static TypeRef type() { return {ValueKind::List}; }
  static const ValueList& from(const Value& v) { return v.asList(); }
  static Value to(ValueList l) { return Value(std::move(l)); }
};
template <>
struct ValueTraits<ValueMap> {
  static TypeRef type() { return {ValueKind::Map}; }
  static const ValueMap& from(const Value& v) { return v.asMap(); }
  static Value to(ValueMap m) { return Value(std::move(m)); }
};
template <class T>
  requires ObjectType<T>
struct ValueTraits<T*> {
  static TypeRef type() { return {ValueKind::Object, typeid(T), true}; }
  static T* from(const Value& v);  // defined below: checks the registered type
  static Value to(const T* o) { return o ? Value(o->id()) : Value(); }
};
template <class T>
  requires ObjectType<T>
struct ValueTraits<Ref<T>> {
  static TypeRef type() { return {ValueKind::Object, typeid(T), true}; }
  static Ref<T> from(const Value& v) { return Ref<T>(ValueTraits<T*>::from(v)); }
  static Value to(const Ref<T>& r) { return r ? Value(r.id()) : Value(); }
};
// Objects kept alive by their holders (clips, materials) go to scripts as handles and come back as
// shared holders.
template <class T>
  requires(ObjectType<T> && std::is_base_of_v<std::enable_shared_from_this<T>, T>)
struct ValueTraits<std::shared_ptr<T>> {
  static TypeRef type() { return {ValueKind::Object, typeid(T), true}; }
  static std::shared_ptr<T> from(const Value& v) {
    T* o = ValueTraits<T*>::from(v);
    return o ? o->shared_from_this() : nullptr;
  }
  static Value to(const std::shared_ptr<T>& o) { return o ? Value(o->id()) : Value(); }
};
template <class T>
struct ValueTraits<std::vector<T>> {
  static TypeRef type() { return {ValueKind::List}; }
  static std::vector<T> from(const Value& v) {
    std::vector<T> out;
    for (const Value& e : v.asList()) out.push_back(ValueTraits<T>::from(e));
    return out;
  }
  static Value to(const std::vector<T>& xs) {
    ValueList out;
    out.reserve(xs.size());
    for (const T& x : xs) out.push_back(ValueTraits<T>::to(x));
    return Value(std::move(out));
  }
};
template <class T>
struct ValueTraits<std::optional<T>> {
  static TypeRef type() { TypeRef t = ValueTraits<T>::type(); t.optional = true; return t; }
  static std::optional<T> from(const Value& v) {
    if (v.isNil()) return std::nullopt;
    return ValueTraits<T>::from(v);
  }
  static Value to(const std::optional<T>& x) { return x ? ValueTraits<T>::to(*x) : Value(); }
};

template <class T>
using Bare = std::remove_cvref_t<T>;

// ---- registry ----

class TypeRegistry {
 public:
  template <class T>
  class Builder;

  // Registers T under `name` (once; a second call returns the first registration).
  template <class T>
  TypeInfo& add(std::string name);

  EnumInfo& addEnum(std::string name, std::vector<std::pair<std::string, std::int64_t>> values);

  const TypeInfo* find(std::string_view name) const;
  const TypeInfo* find(std::type_index type) const;
  template <class T>
  const TypeInfo* find() const { return find(std::type_index(typeid(T))); }
  const EnumInfo* findEnum(std::string_view name) const;

  const std::vector<const TypeInfo*>& types() const { return order_; }
  const std::vector<const EnumInfo*>& enums() const { return enumOrder_; }

  // Creates an instance of a registered class with a factory, its type set; null when abstract.
  std::unique_ptr<Object> create(const TypeInfo& type) const;

 private:
  std::unordered_map<std::string, std::unique_ptr<TypeInfo>> byName_;
  std::unordered_map<std::type_index, TypeInfo*> byType_;
  std::vector<const TypeInfo*> order_;
  std::unordered_map<std::string, std::unique_ptr<EnumInfo>> enumsByName_;
  std::vector<const EnumInfo*> enumOrder_;
};

namespace detail {

template <class T>
decltype(auto) arg(const Value* args, std::size_t count, std::size_t i) {
  static const Value nil;
  return ValueTraits<Bare<T>>::from(i < count ? args[i] : nil);
}

template <class... A>
struct Params {};

template <class R, class F, class... A, std::size_t... I>
Value callWith(F&& f, const Value* args, std::size_t count, Params<A...>, std::index_sequence<I...>) {
  if constexpr (std::is_void_v<R>) {
    f(arg<A>(args, count, I)...);
    return {};
  } else {
    return ValueTraits<Bare<R>>::to(f(arg<A>(args, count, I)...));
  }
}

// Direct number paths: parameters of any arithmetic or enum type, results that survive a double.
template <class T>
inline constexpr bool numberParam = std::is_arithmetic_v<T> || std::is_enum_v<T>;
template <class T>
consteval bool isNumberLike() {
  if constexpr (numberParam<T>) return std::is_floating_point_v<T> || sizeof(T) <= 4;
  else return false;
}
template <class T>
inline constexpr bool numberLike = isNumberLike<T>();
template <class R>
inline constexpr bool numberResult = std::is_void_v<R> || numberLike<Bare<R>>;

// Out-of-range numbers saturate and NaN reads as 0, rather than being undefined casts.
template <class T>
T fromNumber(double d) {
  if constexpr (std::is_same_v<T, bool>) {
    return d != 0;
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<T>(fromNumber<std::underlying_type_t<T>>(d));
  } else if constexpr (std::is_integral_v<T>) {
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    if (!(d == d)) return 0;
    if (d <= lo) return std::numeric_limits<T>::min();
    if (d >= hi) return std::numeric_limits<T>::max();
    return static_cast<T>(d);
  } else {
    return static_cast<T>(d);
  }
}
template <class T>
double toNumber(T v) {
  if constexpr (std::is_enum_v<T>) return static_cast<double>(static_cast<std::underlying_type_t<T>>(v));
  else return static_cast<double>(v);
}
template <class R, class F, class... A, std::size_t... I>
double callNumbers(F&& f, const double* args, Params<A...>, std::index_sequence<I...>) {
  if constexpr (std::is_void_v<R>) {
    f(fromNumber<Bare<A>>(args[I])...);
    return 0;
  } else {
    return toNumber<Bare<R>>(f(fromNumber<Bare<A>>(args[I])...));
  }
}

// Direct paths that take texts and objects as well.
template <class T>
inline constexpr bool directParam = numberParam<T> || std::is_same_v<T, std::string> ||
                                    std::is_same_v<T, std::string_view> ||
                                    (std::is_pointer_v<T> && ObjectType<std::remove_cv_t<std::remove_pointer_t<T>>>);
template <class T>
T fromDirect(const DirectArg& a) {
  if constexpr (numberParam<T>) return fromNumber<T>(a.number);
  else if constexpr (std::is_same_v<T, std::string>) return std::string(a.text);
  else if constexpr (std::is_same_v<T, std::string_view>) return a.text;
  else return static_cast<T>(a.object);
}
template <class R, class F, class... A, std::size_t... I>
double callDirect(F&& f, const DirectArg* args, Params<A...>, std::index_sequence<I...>) {
  if constexpr (std::is_void_v<R>) {
    f(fromDirect<Bare<A>>(args[I])...);
    return 0;
  } else {
    return toNumber<Bare<R>>(f(fromDirect<Bare<A>>(args[I])...));
  }
}

template <class C>
C* self(Object* o) {
  if (!o) throw BindingError("called on a missing object");
  return static_cast<C*>(o);
}

template <class Sig>
struct Fn;
template <class R, class... A>
struct Fn<R (*)(A...)> {
  using Result = R;
  static std::vector<TypeRef> params() { return {ValueTraits<Bare<A>>::type()...}; }
  static Value invoke(const MethodInfo& m, Object*, const Value* args, std::size_t count) {
    auto f = *static_cast<R (**)(A...)>(m.target.get());
    return callWith<R>(f, args, count, Params<A...>{}, std::index_sequence_for<A...>{});
  }
  static constexpr bool numbers = numberResult<R> && (numberParam<Bare<A>> && ...);
  static double invokeNumbers(const MethodInfo& m, Object*, const double* args, std::size_t) {
    auto f = *static_cast<R (**)(A...)>(m.target.get());
    return callNumbers<R>(f, args, Params<A...>{}, std::index_sequence_for<A...>{});
  }
  static constexpr bool directs = numberResult<R> && (directParam<Bare<A>> && ...);
  static double invokeDirect(const MethodInfo& m, Object*, const DirectArg* args, std::size_t) {
    auto f = *static_cast<R (**)(A...)>(m.target.get());
    return callDirect<R>(f, args, Params<A...>{}, std::index_sequence_for<A...>{});
  }
};
template <class C, class R, class... A>
struct Fn<R (C::*)(A...)> {
  using Result = R;
  using Class = C;
  static std::vector<TypeRef> params() { return {ValueTraits<Bare<A>>::type()...}; }
  static Value invoke(const MethodInfo& m, Object* o, const Value* args, std::size_t count) {
    auto pm = *static_cast<R (C::**)(A...)>(m.target.get());
    C* c = self<C>(o);
    auto f = [c, pm](auto&&... xs) -> R { return (c->*pm)(std::forward<decltype(xs)>(xs)...); };
    return callWith<R>(f, args, count, Params<A...>{}, std::index_sequence_for<A...>{});
  }
  static constexpr bool numbers = numberResult<R> && (numberParam<Bare<A>> && ...);
  static double invokeNumbers(const MethodInfo& m, Object* o, const double* args, std::size_t) {
    auto pm = *static_cast<R (C::**)(A...)>(m.target.get());
    C* c = self<C>(o);
    auto f = [c, pm](auto&&... xs) -> R { return (c->*pm)(std::forward<decltype(xs)>(xs)...); };
    return callNumbers<R>(f, args, Params<A...>{}, std::index_sequence_for<A...>{});
  }
  static constexpr bool directs = numberResult<R> && (directParam<Bare<A>> && ...);
  static double invokeDirect(const MethodInfo& m, Object* o, const DirectArg* args, std::size_t) {
    auto pm = *static_cast<R (C::**)(A...)>(m.target.get());
    C* c = self<C>(o);
    auto f = [c, pm](auto&&... xs) -> R { return (c->*pm)(std::forward<decltype(xs)>(xs)...); };
    return callDirect<R>(f, args, Params<A...>{}, std::index_sequence_for<A...>{});
  }
};
template <class C, class R, class... A>
struct Fn<R (C::*)(A...) const> {
  using Result = R;
  using Class = C;
  static std::vector<TypeRef> params() { return {ValueTraits<Bare<A>>::type()...}; }
  static Value invoke(const MethodInfo& m, Object* o, const Value* args, std::size_t count) {
    auto pm = *static_cast<R (C::**)(A...) const>(m.target.get());
    const C* c = self<C>(o);
    auto f = [c, pm](auto&&... xs) -> R { return (c->*pm)(std::forward<decltype(xs)>(xs)...); };
    return callWith<R>(f, args, count, Params<A...>{}, std::index_sequence_for<A...>{});
  }
  static constexpr bool numbers = numberResult<R> && (numberParam<Bare<A>> && ...);
  static double invokeNumbers(const MethodInfo& m, Object* o, const double* args, std::size_t) {
    auto pm = *static_cast<R (C::**)(A...) const>(m.target.get());
    const C* c = self<C>(o);
    auto f = [c, pm](auto&&... xs) -> R { return (c->*pm)(std::forward<decltype(xs)>(xs)...); };
    return callNumbers<R>(f, args, Params<A...>{}, std::index_sequence_for<A...>{});
  }
  static constexpr bool directs = numberResult<R> && (directParam<Bare<A>> && ...);
  static double invokeDirect(const MethodInfo& m, Object* o, const DirectArg* args, std::size_t) {
    auto pm = *static_cast<R (C::**)(A...) const>(m.target.get());
    const C* c = self<C>(o);
    auto f = [c, pm](auto&&... xs) -> R { return (c->*pm)(std::forward<decltype(xs)>(xs)...); };
    return callDirect<R>(f, args, Params<A...>{}, std::index_sequence_for<A...>{});
  }
};

template <class F>
MethodInfo makeMethod(std::string name, F f, bool isStatic) {
  using Info = Fn<F>;
  MethodInfo m;
  m.name = std::move(name);
  m.isStatic = isStatic;
  m.params = Info::params();
  if constexpr (!std::is_void_v<typename Info::Result>) m.result = ValueTraits<Bare<typename Info::Result>>::type();
  m.invoke = &Info::invoke;
  if constexpr (Info::numbers) m.invokeNumbers = &Info::invokeNumbers;
  else if constexpr (Info::directs) m.invokeDirect = &Info::invokeDirect;
  m.target = std::make_shared<F>(f);
  return m;
}

}  // namespace detail

template <class T>
class TypeRegistry::Builder {
 public:
  explicit Builder(TypeInfo& info) : info_(info) {}
  TypeInfo& info() { return info_; }

  // The registered base class; it must be registered before T.
  template <class B>
  Builder& base() {
    static_assert(std::is_base_of_v<B, T>);
    info_.base = registry().find<B>();
    if (!info_.base) throw std::logic_error("base of " + info_.name + " is not registered");
    return *this;
  }
  Builder& script() { info_.scriptVisible = true; return *this; }

  // A data member: serialisable, visible to scripts, or both.
  template <class M>
  Builder& field(std::string name, M T::*member, std::uint32_t flags = Serialized | Script) {
    FieldInfo f;
    f.name = std::move(name);
    f.type = ValueTraits<M>::type();
    f.flags = flags;
    f.get = [member](Object* o) { return ValueTraits<M>::to(detail::self<T>(o)->*member); };
    if (!(flags & ReadOnly))
      f.set = [member](Object* o, const Value& v) {
        if (!accepts(ValueTraits<M>::type(), v)) return false;
        detail::self<T>(o)->*member = ValueTraits<M>::from(v);
        return true;
      };
    if constexpr (detail::numberLike<M>) {
      f.target = std::make_shared<M T::*>(member);
      f.getNumber = [](const FieldInfo& fi, Object* o) {
        return detail::toNumber<M>(detail::self<T>(o)->*(*static_cast<M T::**>(fi.target.get())));
      };
      if (!(flags & ReadOnly))
        f.setNumber = [](const FieldInfo& fi, Object* o, double d) {
          detail::self<T>(o)->*(*static_cast<M T::**>(fi.target.get())) = detail::fromNumber<M>(d);
        };
    }
    info_.fields.push_back(std::move(f));
    return *this;
  }

  // A property read through a getter and, unless read-only, written through a setter.
  template <class G, class S = std::nullptr_t>
  Builder& property(std::string name, G getter, S setter = nullptr, std::uint32_t flags = Script) {
    using R = Bare<std::invoke_result_t<G, const T*>>;
    FieldInfo f;
    f.name = std::move(name);
    f.type = ValueTraits<R>::type();
    f.flags = flags;
    f.get = [getter](Object* o) { return ValueTraits<R>::to(std::invoke(getter, detail::self<T>(o))); };
    if constexpr (!std::is_same_v<S, std::nullptr_t>) {
      f.set = [setter](Object* o, const Value& v) {
        if (!accepts(ValueTraits<R>::type(), v)) return false;
        std::invoke(setter, detail::self<T>(o), ValueTraits<R>::from(v));
        return true;
      };
    } else {
      f.flags |= ReadOnly;
    }
    if constexpr (detail::numberLike<R>) {
      struct Accessors {
        G get;
        S set;
      };
      f.target = std::make_shared<Accessors>(Accessors{getter, setter});
      f.getNumber = [](const FieldInfo& fi, Object* o) {
        const auto& a = *static_cast<const Accessors*>(fi.target.get());
        return detail::toNumber<R>(std::invoke(a.get, detail::self<T>(o)));
      };
      if constexpr (!std::is_same_v<S, std::nullptr_t>)
        f.setNumber = [](const FieldInfo& fi, Object* o, double d) {
          const auto& a = *static_cast<const Accessors*>(fi.target.get());
          std::invoke(a.set, detail::self<T>(o), detail::fromNumber<R>(d));
        };
    }
    info_.fields.push_back(std::move(f));
    return *this;
  }

  // A class-level value read through a function and, unless read-only, written through another.
  template <class G, class S = std::nullptr_t>
  Builder& staticProperty(std::string name, G getter, S setter = nullptr) {
    using R = Bare<std::invoke_result_t<G>>;
    FieldInfo f;
    f.name = std::move(name);
    f.type = ValueTraits<R>::type();
    f.flags = Script;
    f.isStatic = true;
    f.get = [getter](Object*) { return ValueTraits<R>::to(getter()); };
    if constexpr (!std::is_same_v<S, std::nullptr_t>) {
      f.set = [setter](Object*, const Value& v) {
        if (!accepts(ValueTraits<R>::type(), v)) return false;
        setter(ValueTraits<R>::from(v));
        return true;
      };
    } else {
      f.flags |= ReadOnly;
    }
    info_.fields.push_back(std::move(f));
    return *this;
  }

  // An instance operation; register several under one name for overloads.
  template <class F>
    requires std::is_member_function_pointer_v<F>
  Builder& method(std::string name, F f) {
    info_.methods.push_back(detail::makeMethod(std::move(name), f, false));
    return *this;
  }
  // A form of the script constructor: New(values...) makes the object and calls `f` on it with them.
  template <class F>
    requires std::is_member_function_pointer_v<F>
  Builder& constructor(F f) {
    info_.constructors.push_back(detail::makeMethod("New", f, false));
    return *this;
  }
  // A class-level operation (a free function or static member).
  template <class R, class... A>
  Builder& staticMethod(std::string name, R (*f)(A...)) {
    info_.methods.push_back(detail::makeMethod(std::move(name), f, true));
    return *this;
  }
  // An operation that takes every argument as given and returns a list of results.
  Builder& rawMethod(std::string name, ValueList (*f)(Object* self, std::span<const Value> args), bool isStatic) {
    MethodInfo m;
    m.name = std::move(name);
    m.isStatic = isStatic;
    m.raw = true;
    m.target = std::make_shared<decltype(f)>(f);
    m.invoke = [](const MethodInfo& mi, Object* self, const Value* args, std::size_t count) {
      auto fn = *static_cast<decltype(f)*>(mi.target.get());
      return Value(fn(self, std::span<const Value>(args, count)));
    };
    info_.methods.push_back(std::move(m));
    return *this;
  }

  // True when `v` can be passed where `t` is expected.
  static bool accepts(const TypeRef& t, const Value& v);

 private:
  TypeInfo& info_;
};

bool valueAccepts(const TypeRef& t, const Value& v);

template <class T>
bool TypeRegistry::Builder<T>::accepts(const TypeRef& t, const Value& v) {
  return valueAccepts(t, v);
}

template <class T>
TypeInfo& TypeRegistry::add(std::string name) {
  if (auto it = byType_.find(typeid(T)); it != byType_.end()) return *it->second;
  // One name, one class: a second class under a taken name would make loaders and scripts pick
  // whichever came last.
  if (byName_.contains(name)) throw std::logic_error("type registry: the name \"" + name + "\" is taken by another class");
  auto info = std::make_unique<TypeInfo>();
  info->name = name;
  info->cppType = typeid(T);
  if constexpr (std::is_base_of_v<Object, T> && std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
    info->factory = [] { return std::unique_ptr<Object>(std::make_unique<T>()); };
  info->isComponent = std::is_base_of_v<Component, T>;
  info->isGameObject = std::is_base_of_v<GameObject, T>;
  TypeInfo& ref = *info;
  byType_[typeid(T)] = info.get();
  order_.push_back(info.get());
  byName_[std::move(name)] = std::move(info);
  Builder<T> builder(ref);
  if constexpr (requires { T::bind(builder); }) T::bind(builder);
  return ref;
}

template <class T>
  requires ObjectType<T>
T* ValueTraits<T*>::from(const Value& v) {
  if (v.isNil()) return nullptr;
  Object* o = ObjectTable::find(v.asObject());
  if (!o) return nullptr;
  const TypeInfo* want = registry().find<T>();
  if (!want || !o->type() || !o->type()->isA(*want)) {
    if constexpr (std::is_same_v<T, Object>) return o;
    throw BindingError("expected " + (want ? want->name : std::string("object")) + ", got " +
                       (o->type() ? o->type()->name : std::string("object")));
  }
  return static_cast<T*>(o);
}

// The text of a parameter kind for signatures in error messages ("number", "Transform", ...).
std::string typeRefName(const TypeRef& t);
// "Class.name(a, b)" for error messages.
std::string signature(const TypeInfo& type, const MethodInfo& method);

}  // namespace engine
