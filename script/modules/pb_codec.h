// `pb`'s conversion between Lua tables and the protobuf wire form, driven by the type database.
// Private to script/modules: the module functions (lua_pb.cpp) and the codec share these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <lua.hpp>

#include "script/modules/pb_types.h"
#include "script/modules/wire.h"

namespace script::modules::pb {

struct Options {
  bool enumAsName = true;
  enum class Int64 { Number, String, Hex } int64 = Int64::Number;
  enum class Defaults { Auto, None, Use, Metatable } defaults = Defaults::Auto;
  bool hooks = false;
  bool encodeHooks = false;
  bool encodeDefaults = false;
  bool defaultArray = false;
  bool encodeOrder = false;  // fields are always written in number order
  bool defaultMessage = false;
};

// A type database as Lua sees it (`pb.state()`): a full userdata whose environment table holds the
// Lua side of it, in the slots below.
struct State {
  static constexpr const char* kMeta = "pb.State";
  enum Slot { kNames = 1, kCache, kDefaults, kHooks, kEncodeHooks, kMapMeta, kArrayMeta };
  Db db;
  int busy = 0;                     // encodes and decodes running (hooks may call back into pb)
  std::uint64_t cacheGeneration = 0;
};

// One per VM: upvalue 1 of every pb function. Its environment table holds the current state in
// slot 1 and the base library's tostring in slot 2.
struct Context {
  enum Slot { kState = 1, kToString };
  Options options;
  State* state = nullptr;
  Buffer out;  // the result of an encode, kept between calls
  bool outBusy = false;
};

// The bytes of a data argument: a string, a pb.Buffer, or nothing (empty).
std::string_view dataArg(lua_State* L, int idx);
// The pb.Buffer at `idx`, or null.
Buffer* toBuffer(lua_State* L, int idx);

class Codec {
 public:
  // Pushes what the calls need (the state's tables); the stack is restored by the caller.
  Codec(lua_State* L, Context& ctx, State& st, int stateIdx);
  ~Codec() { --st_.busy; }
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  // The type named by the string at `idx`; raises "type 'X' does not exists".
  const Type& checkType(int idx);
  const Type* findType(int idx);

  // Appends the table at `idx` as a message of `t`.
  void encode(const Type& t, int idx, Buffer& out);
  // Appends one field with the value at `idx` (pb.pack).
  void encodeField(const Field& f, int idx, Buffer& out);
  // Decodes into the table at `tbl` (0: a new one) and leaves the result on the stack.
  void decode(const Type& t, std::string_view data, int tbl);
  // Pushes the defaults table of `t` (made once, then cached).
  void pushDefaults(const Type& t);
  // Pushes the default value of a singular field.
  void pushDefault(const Field& f);

  void pushName(int ref) { lua_rawgeti(L_, names_, ref); }
  int stateEnv() const { return env_; }

 private:
  static constexpr int kMaxDepth = 100;

  void message(const Type& t, int idx, int depth);
  void value(const Field& f, int idx, int depth, bool skipZero);
  void repeated(const Field& f, int idx, int depth);
  void mapField(const Field& f, int idx, int depth);
  // Writes a scalar (with its tag when `tag`); false when it was skipped as a zero.
  void scalar(const Field& f, int idx, bool tag, bool skipZero);
  void nested(const Type& t, std::uint32_t number, int idx, int depth, bool group);
  int encodeHook(const Type& t, int idx);

  std::uint64_t integer(const Field& f, int idx);
  double number(const Field& f, int idx);
  std::int64_t enumNumber(const Field& f, int idx);
  bool int64Of(int idx, std::uint64_t& out);
  [[noreturn]] void typeError(const char* expected, const Field& f, int idx);

  void message(const Type& t, Reader& r, int tbl, int depth, std::uint32_t group);
  void pushValue(const Field& f, Reader& r, int depth, int into);
  void packed(const Field& f, Reader& r, int arr, int& n);
  void mapEntry(const Field& f, Reader& r, int map, int depth);
  void fill(const Type& t, int tbl, const std::uint64_t* seen, int depth);
  void pushZero(const Field& f, int depth);
  void pushEmptyMessage(const Type& t, int depth);
  void pushInt64(std::int64_t v, bool isUnsigned);
  void pushEnum(const Field& f, std::int64_t v);
  void newContainer(State::Slot meta);
  void decodeHook(const Type& t);
  [[noreturn]] void mismatch(const Field& f, const unsigned char* at, int wire);
  int offset(const unsigned char* at) const { return static_cast<int>(at - base_) + 1; }

  lua_State* L_;
  Context& ctx_;
  State& st_;
  int env_ = 0, names_ = 0, ctxEnv_ = 0;
  Buffer* out_ = nullptr;
  const unsigned char* base_ = nullptr;
  const Type* defaultChain_[kMaxDepth + 1] = {};
  int chainLen_ = 0;
};

}  // namespace script::modules::pb
