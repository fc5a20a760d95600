// The type database behind `pb`: messages and enums compiled from FileDescriptorSets. libprotobuf
// parses the sets and resolves them (names, packing, proto3 rules, map entries, oneofs, defaults);
// what is kept is a flat form the codec walks without touching libprotobuf again. Loading the same
// or overlapping types again merges them into what is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace script::modules::pb {

// Field types as descriptor.proto numbers them.
enum FieldType : std::uint8_t {
  kDouble = 1, kFloat = 2, kInt64 = 3, kUint64 = 4, kInt32 = 5, kFixed64 = 6, kFixed32 = 7, kBool = 8,
  kString = 9, kGroup = 10, kMessage = 11, kBytes = 12, kUint32 = 13, kEnum = 14, kSfixed32 = 15,
  kSfixed64 = 16, kSint32 = 17, kSint64 = 18,
};

enum WireType : std::uint8_t { kVarint = 0, k64Bit = 1, kBytesWire = 2, kGroupStart = 3, kGroupEnd = 4, k32Bit = 5 };

// "int32", "message", ...; "" for an unknown number.
std::string_view typeName(int type);
// The wire type a value of `type` travels as (unpacked).
WireType wireOf(int type);
// "varint", "64bit", "bytes", "gstart", "gend", "32bit".
std::string_view wireName(int wire);

enum class Kind : std::uint8_t { Message, Enum, Map };

struct Type;

struct Field {
  std::string name;
  int nameRef = 0;  // the name as a Lua string: its index in the database's name table
  std::uint32_t number = 0;
  std::uint8_t type = 0;  // FieldType
  bool repeated = false;
  bool packed = false;
  bool map = false;
  // Zero values are written and absent values are not filled in: proto2 fields, proto3 `optional`,
  // oneof members and messages.
  bool presence = false;
  int oneof = -1;         // index into the type's oneofs
  std::string typeName;   // ".pkg.Name" for messages and enums
  Type* ref = nullptr;    // typeName resolved; null while that type is not loaded
  bool hasDefault = false;
  std::string defaultText;  // as declared
  // What a missing value reads as: the declared default, or the type's zero (an enum's first value).
  std::int64_t defaultInt = 0;  // integers (uint64 as its bits), bools and enums
  double defaultDouble = 0;
  std::string defaultString;

  bool scalarPackable() const { return type != kString && type != kBytes && type != kMessage && type != kGroup; }
};

struct EnumValue {
  std::string name;
  int nameRef = 0;
  std::int32_t number = 0;
};

struct Type {
  std::string name;      // ".pkg.Outer.Inner"
  std::string basename;  // "Inner"
  Kind kind = Kind::Message;
  bool proto3 = false;
  int id = 0;            // stable index in the database
  int nameRef = 0;       // `name` as a Lua string
  std::vector<Field> fields;  // ascending number
  std::vector<std::string> oneofs;
  std::vector<int> oneofRefs;
  std::vector<EnumValue> values;  // declaration order
  bool decodeHook = false, encodeHook = false;  // set by the Lua side

  const Field* field(std::uint32_t number) const;
  const Field* field(std::string_view name) const;
  const EnumValue* value(std::string_view name) const;
  // The value defined last among aliases of `number`.
  const EnumValue* value(std::int32_t number) const;
  // Rebuilds the lookups after fields or values changed.
  void index();

 private:
  std::vector<std::int32_t> dense_;  // number -> field index + 1, when the numbers are small
  std::unordered_map<std::string_view, int> byName_;
  std::unordered_map<std::string_view, int> valueByName_;
  std::unordered_map<std::int32_t, int> valueByNumber_;
};

class Db {
 public:
  Db();
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  struct LoadResult {
    bool ok = false;
    std::size_t offset = 0;  // 0-based: where the data went wrong, or its size when it loaded
  };
  // Loads a serialized FileDescriptorSet. On failure nothing changes.
  LoadResult load(std::string_view data);

  // "Foo", ".Foo", "pkg.Foo" and ".pkg.Foo" all find ".pkg.Foo"'s entry by its full name.
  Type* find(std::string_view name) const;
  Type* byId(int id) const { return id >= 0 && static_cast<std::size_t>(id) < types_.size() ? types_[id].get() : nullptr; }
  std::size_t slots() const { return types_.size(); }

  void clear();
  bool clearType(std::string_view name);
  bool clearField(std::string_view type, std::string_view field);

  // Field, value and type names as one list each string appears in once; the Lua side keeps a Lua
  // string for every entry (entries from `synced` on are new).
  const std::vector<std::string>& names() const { return names_; }
  std::size_t synced = 0;
  // Bumped whenever types change, so cached lookups by name can be dropped.
  std::uint64_t generation = 0;

 private:
  int intern(const std::string& s);
  Type& slotFor(const std::string& fullName, Kind kind);
  void relink();
  struct Compiler;

  std::vector<std::unique_ptr<Type>> types_;  // by id; null where a type was cleared
  std::unordered_map<std::string, int> byName_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, int> nameIds_;
};

// Where a serialized message of `type` stops being well formed (0-based), or nothing: a walk over
// the wire form used to place the failure of a load.
std::size_t firstFault(const Type& type, const unsigned char* data, std::size_t size, bool& bad);

}  // namespace script::modules::pb
