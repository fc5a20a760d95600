// sproto schemas as `sproto.core` reads them from their binary form, and the wire pieces its codec
// and the schema reader share: the slot walk over an encoded struct and the 0-pack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/modules/wire.h"

namespace script::modules::sproto {

enum class Kind : std::uint8_t { Integer = 0, Boolean = 1, String = 2, Double = 3, Struct = 4 };

struct Type;

struct Field {
  std::string name;
  int tag = 0;
  Kind kind = Kind::Integer;
  bool binary = false;   // a string field that holds bytes
  int decimals = 0;      // integer(N): fixed point with N decimals
  double scale = 1;      // 10^decimals
  bool array = false;
  int key = -1;          // *T(k): the tag of T's main index
  bool map = false;      // *T(): T's lower-tag field is the key, the other the value
  const Type* type = nullptr;  // of a struct field
};

struct Type {
  std::string name;  // full dotted name: "Person.PhoneNumber", "foobar.request"
  std::vector<Field> fields;  // ascending tag
  int slots = 0;     // the most header slots an encoding can take (skips included)
  int serial = 0;    // unique in the process, never reused: what per-VM caches key on
  std::vector<int> dense;  // tag -> field index + 1, when the tags are small

  const Field* field(int tag) const;
};

struct Protocol {
  std::string name;
  int tag = 0;
  const Type* request = nullptr;
  const Type* response = nullptr;
  bool confirm = false;  // `response nil`: a reply with no content
};

class Schema {
 public:
  // Reads a compiled schema; null when the bytes are not one.
  static std::unique_ptr<Schema> read(const unsigned char* data, std::size_t size);

  const Type* type(std::string_view name) const;
  const Protocol* protocol(std::string_view name) const;
  const Protocol* protocol(int tag) const;
  void dump(std::FILE* out) const;

  std::vector<Type> types;  // sorted by name; struct fields point into this
  std::vector<Protocol> protocols;

 private:
  std::unordered_map<std::string_view, std::size_t> byName_;
};

// One value slot of an encoded struct: the tag with an inline value, or with a data chunk.
struct Slot {
  int tag = 0;
  bool data = false;
  std::uint32_t value = 0;  // inline
  const unsigned char* bytes = nullptr;
  std::uint32_t size = 0;
};

// Walks the slots of the struct at the start of [p, p+size): calls f(slot) for each value slot (f
// returns false to stop) and sets `consumed`. False when the bytes are not a struct.
template <class F>
bool forEachSlot(const unsigned char* p, std::size_t size, std::size_t& consumed, F&& f) {
  if (size < 2) return false;
  const std::size_t count = load16(p);
  const std::size_t header = 2 + 2 * count;
  if (size < header) return false;
  const unsigned char* data = p + header;
  std::size_t left = size - header;
  long tag = -1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t v = load16(p + 2 + 2 * i);
    ++tag;
    if (v & 1) {
      tag += v / 2;
      continue;
    }
    if (tag > INT32_MAX) return false;
    Slot s;
    s.tag = static_cast<int>(tag);
    if (v == 0) {
      if (left < 4) return false;
      const std::uint32_t len = load32(data);
      if (left - 4 < len) return false;
      s.data = true;
      s.bytes = data + 4;
      s.size = len;
      data += 4 + static_cast<std::size_t>(len);
      left -= 4 + static_cast<std::size_t>(len);
    } else {
      s.value = v / 2 - 1;
    }
    if (!f(s)) return false;
  }
  consumed = static_cast<std::size_t>(data - p);
  return true;
}

// How the 0-pack moves bytes: one by one (any x86-64), or with SSSE3's byte shuffle (what nearly every
// CPU has), which is about twice as fast. Both give the same bytes.
enum class PackEngine { Portable, Shuffle };
PackEngine bestPackEngine();

// 0-pack: each 8-byte word becomes a bitmask of its non-zero bytes followed by them; runs of dense
// words go verbatim after 0xFF and their count less one.
void pack(const unsigned char* in, std::size_t size, Buffer& out, PackEngine engine = bestPackEngine());
// False when the bytes are no 0-packed stream.
bool unpack(const unsigned char* in, std::size_t size, Buffer& out, PackEngine engine = bestPackEngine());

}  // namespace script::modules::sproto
