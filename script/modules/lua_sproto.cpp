// `sproto.core`: sproto's wire format between Lua tables and bytes, its 0-pack, and compiled schemas.
// Schemas and their types reach Lua as light userdata, as sproto.lua expects; every one passed back
// is checked against the live ones first, so a stale or made-up handle is an error, never a crash.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_set>

#include "script/modules/lua_args.h"
#include "script/modules/modules.h"
#include "script/modules/sproto_types.h"

namespace script::modules::sproto {

namespace {

// Converts Lua tables to sproto bytes and back by following a compiled schema. The Encoder and the
// Decoder each go from structure() through a field's value or array and back into structure() for
// nested types. The Registry holds the live schemas of all VMs behind one mutex, while each VM has
// its own Context of reusable buffers and cached field names, which the functions reach through
// their first upvalue. This limit bounds the recursion in both directions: the outermost struct is
// depth 0, 64 is still accepted and 65 is an error.
constexpr int kMaxDepth = 64;
// 16 MiB, tested for each string and each finished struct, so those lengths fit the 32-bit
// prefixes.
constexpr std::size_t kMaxSize = 16777216;
constexpr int kSlots = 16;

// Schemas are process-wide: saveproto lets another VM load one without compiling it again.
class Registry {
 public:
  static Registry& get() {
    // Created on first use and not destroyed, so it stays usable while the process shuts down. C++
    // makes the initialisation of a local static thread-safe.
    static Registry* r = new Registry();
    return *r;
  }
  void add(Schema* s) {
    std::lock_guard lock(mutex_);
    schemas_.insert(s);
    // Types are known by their address inside the schema, so its list of types must not grow or
    // move after this call.
    for (const Type& t : s->types) types_.insert(&t);
  }
  bool remove(Schema* s) {
    std::lock_guard lock(mutex_);
    // Tells the caller whether it was the one that removed the schema. If two VMs delete the same
    // one, only one gets true and may free it. The schema must still be alive here, as its types
    // are walked next.
    if (!schemas_.erase(s)) return false;
    for (const Type& t : s->types) types_.erase(&t);
    // Cleared under the same lock, so load() cannot hand out a schema after its removal.
    for (const Schema*& slot : slots_)
      if (slot == s) slot = nullptr;
    return true;
  }
  bool isSchema(const void* p) {
    std::lock_guard lock(mutex_);
    // Compares the pointer's value without reading what it points to, so any address can be asked
    // about.
    return schemas_.count(p) != 0;
  }
  bool isType(const void* p) {
    std::lock_guard lock(mutex_);
    return types_.count(p) != 0;
  }
  void save(int slot, const Schema* s) {
    std::lock_guard lock(mutex_);
    // The slot is not checked here; slotArg has already limited it to 0 to 15.
    slots_[slot] = s;
  }
  const Schema* load(int slot) {
    std::lock_guard lock(mutex_);
    return slots_[slot];
  }

 private:
  std::mutex mutex_;
  std::unordered_set<const void*> schemas_, types_;
  const Schema* slots_[kSlots] = {};
};

// State of one VM, held in a userdata that is the functions' first upvalue. The Slot values are
// keys into that userdata's environment table, where Lua objects can be kept alive. Encoding may
// run metamethods that call encode again, so outBusy is handed to ResultBuffer together with out.
struct Context {
  enum Slot { kToString = 1, kNames };
  Buffer out;      // encode results, kept between calls
  Buffer packed;   // pack and unpack results
  bool outBusy = false;
};

Context& context(lua_State* L) { return *static_cast<Context*>(lua_touserdata(L, lua_upvalueindex(1))); }

Schema* checkSchema(lua_State* L, int idx) {
  void* p = lua_touserdata(L, idx);
  if (!lua_islightuserdata(L, idx) || !Registry::get().isSchema(p)) luaL_argerror(L, idx, "Need a sproto object");
  return static_cast<Schema*>(p);
}

// A type handle, or null for nil and a NULL light userdata (no content).
const Type* optType(lua_State* L, int idx) {
  if (lua_isnoneornil(L, idx)) return nullptr;
  void* p = lua_touserdata(L, idx);
  // This has to come before the null test: lua_touserdata also returns null for values that are
  // not userdata, and those must be an error, not "no content".
  if (!lua_islightuserdata(L, idx)) luaL_argerror(L, idx, "Need a sproto_type object");
  if (!p) return nullptr;
  if (!Registry::get().isType(p)) luaL_argerror(L, idx, "Need a sproto_type object");
  return static_cast<const Type*>(p);
}

// Pushes the Lua strings of a type's field names, by field index: made once per VM and type, so
// fields are found without hashing their names again.
// `cache` is the index of the context's table of them.
void pushNames(lua_State* L, int cache, const Type& t) {
  // Leaves exactly one table on the stack, whether it was cached or is built now. `cache` must be
  // an absolute index, because the pushes below would shift a relative one.
  lua_rawgeti(L, cache, t.serial);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_createtable(L, static_cast<int>(t.fields.size()), 0);
  for (std::size_t i = 0; i < t.fields.size(); ++i) {
    lua_pushlstring(L, t.fields[i].name.data(), t.fields[i].name.size());
    // Lua lists start at 1, so the name of field i sits at i + 1. The Encoder and the Decoder both
    // index it that way.
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  lua_pushvalue(L, -1);
  lua_rawseti(L, cache, t.serial);
}

bool tableLike(lua_State* L, int idx) {
  if (lua_istable(L, idx)) return true;
  // Other userdata counts as a table only if its metatable offers __index or __pairs.
  // lua_getmetatable pushes nothing when there is none, so this return leaves the stack even.
  if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx)) return false;
  lua_getfield(L, -1, "__index");
  lua_getfield(L, -2, "__pairs");
  const bool ok = !lua_isnil(L, -1) || !lua_isnil(L, -2);
  // The two fields and the metatable.
  lua_pop(L, 3);
  return ok;
}

// ---- encoding ----

class Encoder {
 public:
  Encoder(lua_State* L, Buffer& out) : L_(L), out_(out) {
    // The environment table and the name cache stay on the stack for the whole encoding, and their
    // absolute indexes are kept in env_ and names_. The upvalue index works only while a function
    // registered with the context is running.
    lua_getfenv(L, lua_upvalueindex(1));
    env_ = lua_gettop(L);
    lua_rawgeti(L, env_, Context::kNames);
    names_ = lua_gettop(L);
  }

  // Writes the struct whose fields are in the table at `idx`, or (for a map element) whose two
  // fields are the values at `key` and `value`. `names`, when given, is where the type's field
  // names are on the stack (an array's elements share them).
  void structure(const Type& t, int idx, int depth, int names = 0, int key = 0, int value = 0) {
    if (depth > kMaxDepth) luaL_error(L_, "The table is too deep");
    // Field values stay on the stack until the struct is done: one pop for all of them.
    luaL_checkstack(L_, static_cast<int>(t.fields.size()) + 8, "sproto.encode");
    const std::size_t head = out_.size();
    // A struct is a 16-bit slot count, that many 16-bit slots, then the data. Data is appended
    // while slots are still being filled in, so the header gets its largest size up front: with
    // t.slots = 3 that is 8 bytes.
    const std::size_t room = 2 + 2 * static_cast<std::size_t>(t.slots);
    out_.grow(room);
    std::size_t count = 0;
    long last = -1;
    const int top = lua_gettop(L_);
    if (!names) {
      pushNames(L_, names_, t);
      names = top + 1;
    }
    // Each round of the loop leaves exactly one value on the stack, so ++v is its index. This
    // holds only because fieldValue puts the stack back as it found it.
    int v = lua_gettop(L_);
    // A table without a metatable (the usual case) is read raw.
    const bool plain = !key && !hasMetatable(idx);
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
      const Field& f = t.fields[i];
      if (key) {
        if (i > 1) break;
        lua_pushvalue(L_, i == 0 ? key : value);
      } else {
        lua_rawgeti(L_, names, static_cast<int>(i + 1));
        if (plain) lua_rawget(L_, idx);
        else lua_gettable(L_, idx);
      }
      const int type = lua_type(L_, ++v);
      // A nil field takes no slot. `last` stays as it was, so the next field that is present
      // covers the missing tag in its gap.
      if (type == LUA_TNIL) continue;
      // Skipped tags are written as an odd slot. Going from tag 1 to tag 5 skips 3 tags, which
      // gives (3 - 1) * 2 + 1 = 5. A longer run is split at 32768, whose slot is 65535, the
      // largest 16-bit value.
      for (long gap = f.tag - last - 1; gap > 0;) {
        const long g = std::min(gap, 32768L);
        out_.put16(head + 2 + 2 * count++, static_cast<std::uint16_t>((g - 1) * 2 + 1));
        gap -= g;
      }
      last = f.tag;
      // This may append data and move the buffer, so slots are written by offset from `head` and
      // not through a pointer.
      const std::uint16_t slot = fieldValue(t, f, v, type, depth);
      out_.put16(head + 2 + 2 * count++, slot);
    }
    lua_settop(L_, top);
    out_.put16(head, static_cast<std::uint16_t>(count));
    // The header took the room of every field; what it did not use closes up.
    const std::size_t used = 2 + 2 * count;
    // With room for 8 bytes and one slot used, the header needs 4, so the data moves down by 4
    // bytes. It has to happen before nested() measures the struct's length.
    if (used < room) {
      std::memmove(out_.data() + head + used, out_.data() + head + room, out_.size() - head - room);
      out_.resize(out_.size() - (room - used));
    }
    if (out_.size() > kMaxSize) luaL_error(L_, "object is too large (>%d)", static_cast<int>(kMaxSize));
  }

 private:
  // A negative index means the value is a field of its own; otherwise it is the element's
  // position, counted from 1.
  [[noreturn]] void notA(const Type& t, const Field& f, int index, const char* what, int v) {
    if (index < 0) luaL_error(L_, "%s.%s is not %s (Is a %s)", t.name.c_str(), f.name.c_str(), what, luaL_typename(L_, v));
    else luaL_error(L_, "%s.%s[%d] is not %s (Is a %s)", t.name.c_str(), f.name.c_str(), index, what, luaL_typename(L_, v));
    __builtin_unreachable();
  }
  void needTable(const Type& t, const Field& f, int index, int v, int type) {
    if (type == LUA_TTABLE || tableLike(L_, v)) return;
    if (index < 0)
      luaL_error(L_, "%s.%s should be a table or an userdata with metamethods (Is a %s)", t.name.c_str(), f.name.c_str(),
                 luaL_typename(L_, v));
    luaL_error(L_, "%s.%s[%d] should be a table or an userdata with metamethods (Is a %s)", t.name.c_str(),
               f.name.c_str(), index, luaL_typename(L_, v));
  }

  std::int64_t integer(const Type& t, const Field& f, int index, int v, int type) {
    std::int64_t i = 0;
    if (type == LUA_TNUMBER || (type == LUA_TSTRING && lua_isnumber(L_, v))) {
      const double d = lua_tonumber(L_, v);
      // Rounding comes before the conversion because scaling is inexact: 1.15 * 100 is
      // 114.99999999999999 in a double, and rounding makes it 115.
      if (!truncateInteger(f.decimals ? std::round(d * f.scale) : d, i)) notA(t, f, index, "an integer", v);
      return i;
    }
    std::uint64_t bits = 0;
    // Values that are neither numbers nor numeric strings may be 64-bit cdata. Their bits are
    // taken as they are, so they do not lose precision in a double.
    if (!cdataInteger(L_, v, env_, Context::kToString, bits)) notA(t, f, index, "an integer", v);
    i = static_cast<std::int64_t>(bits);
    // Scaled, a large one may no longer fit.
    if (f.decimals && !truncateInteger(static_cast<double>(i) * f.scale, i)) notA(t, f, index, "an integer", v);
    return i;
  }

  void dataInteger(std::int64_t n) {
    // The data part starts with its own length, so the reader can tell the two widths apart: 40000
    // takes 4 bytes and 5000000000 takes 8.
    if (n >= INT32_MIN && n <= INT32_MAX) {
      out_.fixed32(4);
      out_.fixed32(static_cast<std::uint32_t>(n));
    } else {
      out_.fixed32(8);
      out_.fixed64(static_cast<std::uint64_t>(n));
    }
  }

  void string(const Type& t, const Field& f, int index, int v, int type) {
    // Numbers are refused, although lua_tolstring would convert them, so a string field accepts
    // nothing but strings.
    if (type != LUA_TSTRING) notA(t, f, index, "a string", v);
    std::size_t n = 0;
    const char* s = lua_tolstring(L_, v, &n);
    if (n > kMaxSize) luaL_error(L_, "object is too large (>%d)", static_cast<int>(kMaxSize));
    out_.fixed32(static_cast<std::uint32_t>(n));
    out_.append(s, n);
  }

  void nested(const Type& t, int idx, int depth, int names = 0, int key = 0, int value = 0) {
    // The length is not known until the struct is finished, so 4 bytes are reserved and filled in
    // afterwards. The position is kept as an offset because the buffer can move, and the final - 4
    // leaves the prefix itself out.
    const std::size_t at = out_.size();
    out_.grow(4);
    structure(t, idx, depth + 1, names, key, value);
    out_.put32(at, static_cast<std::uint32_t>(out_.size() - at - 4));
  }

  // `type` is the Lua type of the value at `v`.
  std::uint16_t fieldValue(const Type& t, const Field& f, int v, int type, int depth) {
    // Returns the field's slot. 0 says that the value is in the data part, which is where arrays
    // go, even empty ones.
    if (f.array) {
      array(t, f, v, type, depth);
      return 0;
    }
    switch (f.kind) {
      case Kind::Integer: {
        const std::int64_t n = integer(t, f, -1, v, type);
        // Small numbers fit in the slot as an even value: 0 gives 2 and 0x7ffe gives 0xfffe.
        // 0x7fff would need 0x10000, which wraps to 0 in 16 bits and would read as "see the data",
        // so it goes to dataInteger.
        if (n >= 0 && n < 0x7fff) return static_cast<std::uint16_t>((n + 1) * 2);
        dataInteger(n);
        return 0;
      }
      case Kind::Boolean:
        if (type != LUA_TBOOLEAN) notA(t, f, -1, "a boolean", v);
        // The same slots as the integers 1 and 0.
        return lua_toboolean(L_, v) ? 4 : 2;
      case Kind::Double: double_(t, f, -1, v, type); return 0;
      case Kind::String: string(t, f, -1, v, type); return 0;
      case Kind::Struct:
        needTable(t, f, -1, v, type);
        nested(*f.type, v, depth);
        return 0;
    }
    return 0;
  }

  void double_(const Type& t, const Field& f, int index, int v, int type) {
    if (type != LUA_TNUMBER && !lua_isnumber(L_, v)) notA(t, f, index, "a number", v);
    const double d = lua_tonumber(L_, v);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, 8);
    // A field of its own carries a length. Array elements do not, since one width byte at the
    // front of the array serves them all.
    if (index < 0) out_.fixed32(8);
    out_.fixed64(bits);
  }

  // Calls f(key, value) with stack indices for each pair of the table or __pairs object at `v`.
  template <class F>
  void forPairs(int v, F&& f) {
    if (luaL_getmetafield(L_, v, "__pairs")) {
      lua_pushvalue(L_, v);
      lua_call(L_, 1, 3);
      // __pairs returned an iterator, its state and the control value; they stay at it, it + 1 and
      // it + 2 while the loop runs.
      const int it = lua_gettop(L_) - 2;
      for (;;) {
        lua_pushvalue(L_, it);
        lua_pushvalue(L_, it + 1);
        lua_pushvalue(L_, it + 2);
        lua_call(L_, 2, 2);
        if (lua_isnil(L_, -2)) break;
        // The key becomes the next control value before f runs, so the stack can then be cut back
        // to these three slots.
        lua_pushvalue(L_, -2);
        lua_replace(L_, it + 2);
        const int top = lua_gettop(L_);
        f(top - 1, top);
        lua_settop(L_, it + 2);
      }
      lua_settop(L_, it - 1);
      return;
    }
    // Userdata that has __index but no __pairs cannot be walked and gives no pairs.
    if (!lua_istable(L_, v)) return;
    lua_pushnil(L_);
    while (lua_next(L_, v)) {
      const int k = lua_gettop(L_) - 1;
      f(k, k + 1);
      // Drops the value and whatever f left, but keeps the key, which lua_next needs to find the
      // next pair. f must not change that key in place.
      lua_settop(L_, k);
    }
  }

  void array(const Type& t, const Field& f, int v, int type, int depth) {
    needTable(t, f, -1, v, type);
    const std::size_t lenAt = out_.size();
    out_.grow(4);
    // Maps and arrays with a main index are keyed tables in Lua, so they are walked as pairs, and
    // the elements are written in whatever order the walk gives.
    if (f.kind == Kind::Struct && (f.map || f.key >= 0)) {
      const Type& e = *f.type;
      if (f.map) {
        if (e.fields.empty()) luaL_error(L_, "Can't find key field in [%s]", f.name.c_str());
        if (e.fields.size() < 2) luaL_error(L_, "Can't find value field in [%s]", f.name.c_str());
      } else if (!e.field(f.key)) {
        luaL_error(L_, "Can't find main index (tag=%d) in [%s]", f.key, f.name.c_str());
      }
      pushNames(L_, names_, e);
      const int names = lua_gettop(L_);
      int index = 0;
      forPairs(v, [&](int k, int value) {
        ++index;
        if (f.map) {
          // Index 0 stands for "no table": structure() takes the element's two fields from the key
          // and value slots instead.
          nested(e, 0, depth, names, k, value);
        } else {
          needTable(t, f, index, value, lua_type(L_, value));
          // The Lua key is not written. The element carries its own key field, and the decoder
          // files it under that.
          nested(e, value, depth, names);
        }
      });
      lua_pop(L_, 1);
    } else {
      const bool plain = !hasMetatable(v);
      int names = 0;
      if (f.kind == Kind::Struct) {
        pushNames(L_, names_, *f.type);
        names = lua_gettop(L_);
      }
      const int e = lua_gettop(L_) + 1;  // where each element goes
      std::size_t widthAt = 0;
      bool wide = false;
      for (int i = 1;; ++i) {
        if (plain) {
          lua_rawgeti(L_, v, i);
        } else {
          lua_pushinteger(L_, i);
          lua_gettable(L_, v);
        }
        const int type = lua_type(L_, e);
        // The list ends at its first nil, so {1, nil, 3} writes one element.
        if (type == LUA_TNIL) {
          lua_pop(L_, 1);
          break;
        }
        switch (f.kind) {
          case Kind::Integer: {
            const std::int64_t n = integer(t, f, i, e, type);
            if (i == 1) {
              widthAt = out_.size();
              // The width byte goes in with the first element, so an empty integer array has
              // length 0 and no width byte.
              out_.push(4);
            }
            if (!wide && (n < INT32_MIN || n > INT32_MAX)) {
              // One element needs 64 bits: every element takes 8 bytes, the ones written so far too.
              const std::size_t count = static_cast<std::size_t>(i - 1);
              out_.grow(4 * count);
              // Taken after grow(), which may have moved the buffer.
              unsigned char* base = reinterpret_cast<unsigned char*>(out_.data() + widthAt + 1);
              // Goes from the last element to the first, because the wider slots overlap the
              // narrow ones still to be read. With {1, 2, 5000000000}, the third element finds
              // count = 2: element 1 moves from byte 4 to byte 8, and then element 0 widens in
              // place. The cast through int32 keeps negative numbers negative.
              for (std::size_t j = count; j-- > 0;) {
                const auto x = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(load32(base + 4 * j))));
                for (int b = 0; b < 8; ++b) base[8 * j + static_cast<std::size_t>(b)] = static_cast<unsigned char>(x >> (8 * b));
              }
              out_.data()[widthAt] = 8;
              wide = true;
            }
            if (wide) out_.fixed64(static_cast<std::uint64_t>(n));
            else out_.fixed32(static_cast<std::uint32_t>(n));
            break;
          }
          case Kind::Boolean:
            if (type != LUA_TBOOLEAN) notA(t, f, i, "a boolean", e);
            out_.push(lua_toboolean(L_, e) ? 1 : 0);
            break;
          case Kind::Double:
            if (i == 1) out_.push(8);
            double_(t, f, i, e, type);
            break;
          case Kind::String: string(t, f, i, e, type); break;
          case Kind::Struct:
            needTable(t, f, i, e, type);
            nested(*f.type, e, depth, names);
            break;
        }
        lua_settop(L_, e - 1);
      }
      if (names) lua_pop(L_, 1);
    }
    out_.put32(lenAt, static_cast<std::uint32_t>(out_.size() - lenAt - 4));
  }

  bool hasMetatable(int idx) {
    if (!lua_getmetatable(L_, idx)) return false;
    lua_pop(L_, 1);
    return true;
  }

  lua_State* L_;
  Buffer& out_;
  int env_ = 0, names_ = 0;
};

// ---- decoding ----

class Decoder {
 public:
  explicit Decoder(lua_State* L) : L_(L) {
    // As in the Encoder, the environment and name tables stay on the stack; decode() trims them
    // off at the end.
    lua_getfenv(L, lua_upvalueindex(1));
    lua_rawgeti(L, -1, Context::kNames);
    names_ = lua_gettop(L);
  }

  // `names`, when given, is where the type's field names are on the stack.
  std::size_t structure(const Type& t, const unsigned char* p, std::size_t n, int tbl, int depth, int names = 0) {
    if (depth > kMaxDepth) fail();
    // A fixed amount is enough for each level, because every value is stored in its table at once
    // instead of staying on the stack.
    luaL_checkstack(L_, 8, "sproto.decode");
    const int base = lua_gettop(L_);
    if (!names) {
      pushNames(L_, names_, t);
      names = lua_gettop(L_);
    }
    std::size_t used = 0;
    const bool ok = forEachSlot(p, n, used, [&](const Slot& s) {
      const Field* f = t.field(s.tag);
      if (!f) return true;  // unknown tags are for newer schemas
      // The pointer difference gives the field's position, which matches the order pushNames used.
      // The key is pushed first, then value() adds exactly one value or raises an error, as
      // lua_rawset needs.
      lua_rawgeti(L_, names, static_cast<int>(f - t.fields.data()) + 1);
      value(*f, s, depth);
      lua_rawset(L_, tbl);
      return true;
    });
    if (!ok) fail();
    lua_settop(L_, base);
    return used;
  }

 private:
  [[noreturn]] void fail() {
    luaL_error(L_, "decode error");
    __builtin_unreachable();
  }

  void integer(const Field& f, std::int64_t v) {
    // Undoes the encoder's scaling: with a scale of 100, 123 reads as 1.23.
    if (f.decimals) lua_pushnumber(L_, static_cast<double>(v) / f.scale);
    else lua_pushnumber(L_, static_cast<lua_Number>(v));
  }

  void value(const Field& f, const Slot& s, int depth) {
    if (f.array) {
      if (!s.data) fail();
      array(f, s, depth);
      return;
    }
    switch (f.kind) {
      case Kind::Integer:
        // Without a data part the number came in the slot itself. Otherwise the size picks the
        // width, and the cast through a signed type restores the sign; a size other than 4 or 8 is
        // an error.
        if (!s.data) integer(f, s.value);
        else if (s.size == 4) integer(f, static_cast<std::int32_t>(load32(s.bytes)));
        else if (s.size == 8) integer(f, static_cast<std::int64_t>(load64(s.bytes)));
        else fail();
        return;
      case Kind::Boolean:
        if (s.data) fail();
        lua_pushboolean(L_, s.value != 0);
        return;
      case Kind::Double: {
        if (!s.data || s.size != 8) fail();
        const std::uint64_t bits = load64(s.bytes);
        double d = 0;
        std::memcpy(&d, &bits, 8);
        lua_pushnumber(L_, d);
        return;
      }
      case Kind::String:
        if (!s.data) fail();
        lua_pushlstring(L_, reinterpret_cast<const char*>(s.bytes), s.size);
        return;
      case Kind::Struct:
        if (!s.data) fail();
        lua_createtable(L_, 0, static_cast<int>(f.type->fields.size()));
        structure(*f.type, s.bytes, s.size, lua_gettop(L_), depth + 1);
        return;
    }
  }

  // Calls f(bytes, size) for each length-prefixed element of an array chunk.
  template <class F>
  void elements(const Slot& s, F&& f) {
    const unsigned char* p = s.bytes;
    std::size_t left = s.size;
    while (left) {
      if (left < 4) fail();
      const std::uint32_t len = load32(p);
      // Compared by subtraction, so a huge length cannot overflow a sum. With 10 bytes left and a
      // length of 7, 6 < 7 fails. One to three stray bytes at the end are caught by the test
      // above.
      if (left - 4 < len) fail();
      f(p + 4, static_cast<std::size_t>(len));
      p += 4 + static_cast<std::size_t>(len);
      left -= 4 + static_cast<std::size_t>(len);
    }
  }

  void array(const Field& f, const Slot& s, int depth) {
    const unsigned char* p = s.bytes;
    const std::size_t n = s.size;
    switch (f.kind) {
      case Kind::Integer: case Kind::Double: {
        // An empty array is 0 bytes long, or just its width byte.
        if (n <= 1) {
          lua_newtable(L_);
          return;
        }
        const std::size_t width = p[0];
        // The width is tested before it divides, so a width byte of 0 fails without reaching the
        // remainder. With width 4, n = 9 holds two elements, while n = 10 leaves a byte over and
        // fails.
        if ((width != 4 && width != 8) || (f.kind == Kind::Double && width != 8) || (n - 1) % width) fail();
        const std::size_t count = (n - 1) / width;
        lua_createtable(L_, static_cast<int>(std::min<std::size_t>(count, INT_MAX)), 0);
        for (std::size_t i = 0; i < count; ++i) {
          const unsigned char* e = p + 1 + i * width;
          if (f.kind == Kind::Double) {
            const std::uint64_t bits = load64(e);
            double d = 0;
            std::memcpy(&d, &bits, 8);
            lua_pushnumber(L_, d);
          } else {
            integer(f, width == 4 ? static_cast<std::int32_t>(load32(e)) : static_cast<std::int64_t>(load64(e)));
          }
          lua_rawseti(L_, -2, static_cast<int>(i + 1));
        }
        return;
      }
      case Kind::Boolean:
        lua_createtable(L_, static_cast<int>(std::min<std::size_t>(n, INT_MAX)), 0);
        for (std::size_t i = 0; i < n; ++i) {
          lua_pushboolean(L_, p[i] != 0);
          lua_rawseti(L_, -2, static_cast<int>(i + 1));
        }
        return;
      case Kind::String: {
        lua_newtable(L_);
        // An absolute index, since the callback pushes values above the list before storing them.
        const int arr = lua_gettop(L_);
        int i = 0;
        elements(s, [&](const unsigned char* e, std::size_t len) {
          lua_pushlstring(L_, reinterpret_cast<const char*>(e), len);
          lua_rawseti(L_, arr, ++i);
        });
        return;
      }
      case Kind::Struct: break;
    }
    const Type& e = *f.type;
    lua_newtable(L_);
    const int arr = lua_gettop(L_);
    if (f.map) {
      if (e.fields.empty()) luaL_error(L_, "Can't find key field in [%s]", f.name.c_str());
      if (e.fields.size() < 2) luaL_error(L_, "Can't find value field in [%s]", f.name.c_str());
      const Field& keyField = e.fields[0];
      const Field& valueField = e.fields[1];
      elements(s, [&](const unsigned char* q, std::size_t len) {
        // Map entries are read without structure(), so its depth test has to be repeated here.
        if (depth + 1 > kMaxDepth) fail();
        const int k = lua_gettop(L_) + 1;
        // Two nil placeholders at k and k + 1 take the key and the value in whichever order they
        // arrive. A part that does not arrive stays nil and is noticed below.
        lua_pushnil(L_);
        lua_pushnil(L_);
        std::size_t used = 0;
        const bool ok = forEachSlot(q, len, used, [&](const Slot& slot) {
          if (slot.tag != keyField.tag && slot.tag != valueField.tag) return true;
          value(slot.tag == keyField.tag ? keyField : valueField, slot, depth + 1);
          lua_replace(L_, slot.tag == keyField.tag ? k : k + 1);
          return true;
        });
        if (!ok) fail();
        // An entry without its key or value has nothing to be filed under.
        if (lua_isnil(L_, k) || lua_isnil(L_, k + 1)) lua_settop(L_, k - 1);
        else lua_rawset(L_, arr);
      });
      return;
    }
    const Field* key = f.key >= 0 ? e.field(f.key) : nullptr;
    // Checked before any element is read, so an index that the type lacks fails even for an empty
    // array.
    if (f.key >= 0 && !key) luaL_error(L_, "Can't find main index (tag=%d) in [%s]", f.key, f.name.c_str());
    pushNames(L_, names_, e);
    const int names = lua_gettop(L_);
    int i = 0;
    elements(s, [&](const unsigned char* q, std::size_t len) {
      lua_createtable(L_, 0, static_cast<int>(e.fields.size()));
      const int elem = lua_gettop(L_);
      structure(e, q, len, elem, depth + 1, names);
      if (!key) {
        lua_rawseti(L_, arr, ++i);
        return;
      }
      // Looks up the element's own key field, then slides it under the element so that lua_rawset
      // finds key and value in order. If two elements have the same key, the later one replaces
      // the earlier.
      lua_pushlstring(L_, key->name.data(), key->name.size());
      lua_rawget(L_, elem);
      if (lua_isnil(L_, -1)) luaL_error(L_, "Can't find main index (tag=%d) in [%s]", f.key, f.name.c_str());
      lua_insert(L_, elem);
      lua_rawset(L_, arr);
    });
    lua_pop(L_, 1);
  }

  lua_State* L_;
  int names_ = 0;
};

// ---- the module functions ----

int newproto(lua_State* L) {
  std::size_t n = 0;
  const char* bin = luaL_checklstring(L, 1, &n);
  std::unique_ptr<Schema> s;
  // A C++ exception must not pass through Lua's C frames, so any failure to read the schema
  // becomes a null pointer and then nil.
  try {
    s = Schema::read(reinterpret_cast<const unsigned char*>(bin), n);
  } catch (const std::exception&) {
    s.reset();
  }
  if (!s) {
    lua_pushnil(L);
    return 1;
  }
  // From here no smart pointer holds the schema. It stays alive, for all VMs, until deleteproto is
  // called on it.
  Schema* p = s.release();
  Registry::get().add(p);
  lua_pushlightuserdata(L, p);
  return 1;
}

int deleteproto(lua_State* L) {
  Schema* s = checkSchema(L, 1);
  // Freed only by the call that took it out of the registry, and only after its handles stopped
  // being valid.
  if (Registry::get().remove(s)) delete s;
  return 0;
}

int dumpproto(lua_State* L) {
  checkSchema(L, 1)->dump(stdout);
  return 0;
}

int querytype(lua_State* L) {
  const Schema* s = checkSchema(L, 1);
  const Type* t = s->type(luaL_checkstring(L, 2));
  if (!t) return 0;
  // The type lives inside its schema, so this handle stops being valid when the schema is deleted.
  lua_pushlightuserdata(L, const_cast<Type*>(t));
  return 1;
}

int encode(lua_State* L) {
  const Type* t = optType(L, 1);
  if (!t) {
    // A null type stands for a message without content, which encodes to an empty string. A value
    // passed along with it is an error, so it is not dropped silently.
    if (!lua_isnoneornil(L, 2)) luaL_argerror(L, 2, "nil expected for a type without content");
    lua_pushliteral(L, "");
    return 1;
  }
  Context& c = context(L);
  if (!tableLike(L, 2)) luaL_typerror(L, 2, "table");
  ResultBuffer out(c.out, c.outBusy);
  Encoder(L, out.get()).structure(*t, 2, 0);
  lua_pushlstring(L, out.get().data(), out.get().size());
  return 1;
}

int decode(lua_State* L) {
  const Type* t = optType(L, 1);
  if (!t) return 0;
  int next = 0;
  const std::string_view data = bytesArg(L, 2, next);
  // A caller may pass a table to fill after the bytes. Fields missing from the message keep what
  // that table already held.
  if (lua_istable(L, next)) lua_pushvalue(L, next);
  else lua_createtable(L, 0, static_cast<int>(t->fields.size()));
  const int tbl = lua_gettop(L);
  const std::size_t used =
      Decoder(L).structure(*t, reinterpret_cast<const unsigned char*>(data.data()), data.size(), tbl, 0);
  // Removes the Decoder's two tables, so the result table and the byte count are the two values
  // returned.
  lua_settop(L, tbl);
  lua_pushinteger(L, static_cast<lua_Integer>(used));
  return 2;
}

int pack(lua_State* L) {
  int next = 0;
  const std::string_view data = bytesArg(L, 1, next);
  Buffer& out = context(L).packed;
  out.clear();
  // The qualifier is needed: a plain pack here would find this function in the unnamed namespace
  // first. The shared buffer is cleared beforehand, and its bytes are copied into a Lua string
  // before anything else can use it.
  sproto::pack(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out);
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

int unpack(lua_State* L) {
  int next = 0;
  const std::string_view data = bytesArg(L, 1, next);
  Buffer& out = context(L).packed;
  out.clear();
  if (!sproto::unpack(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out))
    luaL_error(L, "Invalid unpack stream");
  lua_pushlstring(L, out.data(), out.size());
  return 1;
}

void pushType(lua_State* L, const Type* t) {
  if (t) lua_pushlightuserdata(L, const_cast<Type*>(t));
  else lua_pushnil(L);
}

int protocol(lua_State* L) {
  const Schema* s = checkSchema(L, 1);
  const Protocol* p = nullptr;
  // Tests the actual type, so the string "12" is looked up as a name and not as a tag. The first
  // result is the half the caller did not have: the name for a tag, the tag for a name.
  if (lua_type(L, 2) == LUA_TNUMBER) {
    p = s->protocol(static_cast<int>(lua_tointeger(L, 2)));
    if (!p) return 0;
    lua_pushlstring(L, p->name.data(), p->name.size());
  } else {
    p = s->protocol(std::string_view(luaL_checkstring(L, 2)));
    if (!p) return 0;
    lua_pushinteger(L, p->tag);
  }
  pushType(L, p->request);
  // `response nil` is a reply without content: a NULL handle, unlike no reply at all (nil).
  if (p->response) pushType(L, p->response);
  else if (p->confirm) lua_pushlightuserdata(L, nullptr);
  else lua_pushnil(L);
  return 3;
}

// For a struct the placeholder is the type's name, not a value.
void pushElementDefault(lua_State* L, const Field& f) {
  switch (f.kind) {
    case Kind::Integer: lua_pushnumber(L, 0); return;
    case Kind::Boolean: lua_pushboolean(L, 0); return;
    case Kind::Double: lua_pushnumber(L, 0); return;
    case Kind::String: lua_pushliteral(L, ""); return;
    case Kind::Struct: lua_pushlstring(L, f.type->name.data(), f.type->name.size()); return;
  }
}

int defaults(lua_State* L) {
  const Type* t = optType(L, 1);
  // optType lets null through for messages without content, but there are no defaults to list
  // without a type.
  if (!t) luaL_argerror(L, 1, "Need a sproto_type object");
  lua_createtable(L, 0, static_cast<int>(t->fields.size()));
  for (const Field& f : t->fields) {
    lua_pushlstring(L, f.name.data(), f.name.size());
    // An array is described by one element, so an integer array gives {__array = 0}. A single
    // struct gives {__type = name}, and other fields give the plain default.
    if (f.array) {
      lua_createtable(L, 0, 1);
      pushElementDefault(L, f);
      lua_setfield(L, -2, "__array");
    } else if (f.kind == Kind::Struct) {
      lua_createtable(L, 0, 1);
      lua_pushlstring(L, f.type->name.data(), f.type->name.size());
      lua_setfield(L, -2, "__type");
    } else {
      pushElementDefault(L, f);
    }
    lua_rawset(L, -3);
  }
  return 1;
}

int slotArg(lua_State* L, int idx) {
  const lua_Integer slot = luaL_optinteger(L, idx, 0);
  // Slots run from 0 to 15, and a missing argument means slot 0. The Registry indexes its array
  // directly, so this is the range check for both save and load.
  if (slot < 0 || slot >= kSlots) luaL_argerror(L, idx, "Invalid global slot index");
  return static_cast<int>(slot);
}

int saveproto(lua_State* L) {
  const Schema* s = checkSchema(L, 1);
  // Stores the pointer and takes no ownership: deleting the schema in any VM empties the slot.
  Registry::get().save(slotArg(L, 2), s);
  return 0;
}

int loadproto(lua_State* L) {
  const Schema* s = Registry::get().load(slotArg(L, 1));
  if (!s) luaL_error(L, "nil sproto at index %d", slotArg(L, 1));
  // The same schema object, not a copy, so its handles match those in the VM that saved it.
  lua_pushlightuserdata(L, const_cast<Schema*>(s));
  return 1;
}

}  // namespace

}  // namespace script::modules::sproto

extern "C" int luaopen_sproto_core(lua_State* L) {
  using namespace script::modules::sproto;
  static const luaL_Reg kFunctions[] = {
      {"newproto", newproto}, {"deleteproto", deleteproto}, {"dumpproto", dumpproto}, {"querytype", querytype},
      {"encode", encode},     {"decode", decode},           {"pack", pack},           {"unpack", unpack},
      {"protocol", protocol}, {"default", defaults},        {"saveproto", saveproto}, {"loadproto", loadproto},
      {nullptr, nullptr}};
  lua_newtable(L);
  // Must come after the library table, because luaL_setfuncs expects the upvalues on top of it.
  // All the functions share this one context, which is how encode and decode see the same cached
  // names.
  script::modules::pushContext<Context>(L, Context::kToString, {Context::kNames});
  luaL_setfuncs(L, kFunctions, 1);
  return 1;
}
