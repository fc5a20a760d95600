#include "script/modules/sproto_types.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#include <immintrin.h>

namespace script::modules::sproto {

namespace {

bool readInt(const Slot& s, long long& out) {
  if (!s.data) {
    out = s.value;
    return true;
  }
  if (s.size == 4) {
    out = static_cast<std::int32_t>(load32(s.bytes));
    return true;
  }
  if (s.size == 8) {
    out = static_cast<long long>(load64(s.bytes));
    return true;
  }
  return false;
}

bool readString(const Slot& s, std::string& out) {
  if (!s.data) return false;
  out.assign(reinterpret_cast<const char*>(s.bytes), s.size);
  return true;
}

// The elements of a struct array: a 4-byte length and the struct, each.
template <class F>
bool forEachElement(const Slot& s, F&& f) {
  if (!s.data) return false;
  const unsigned char* p = s.bytes;
  std::size_t left = s.size;
  while (left) {
    if (left < 4) return false;
    const std::uint32_t len = load32(p);
    if (left - 4 < len) return false;
    if (!f(p + 4, static_cast<std::size_t>(len))) return false;
    p += 4 + static_cast<std::size_t>(len);
    left -= 4 + static_cast<std::size_t>(len);
  }
  return true;
}

struct RawField {
  std::string name;
  long long builtin = -1, type = -1, tag = -1, key = -1;
  bool array = false, map = false;
};

struct RawType {
  std::string name;
  std::vector<RawField> fields;
};

struct RawProtocol {
  std::string name;
  long long tag = -1, request = -1, response = -1;
  bool confirm = false;
};

bool readField(const unsigned char* p, std::size_t n, RawField& f) {
  std::size_t used = 0;
  return forEachSlot(p, n, used, [&](const Slot& s) {
    long long v = 0;
    switch (s.tag) {
      case 0: return readString(s, f.name);
      case 1: return readInt(s, f.builtin);
      case 2: return readInt(s, f.type);
      case 3: return readInt(s, f.tag);
      case 4: if (!readInt(s, v)) return false; f.array = v != 0; return true;
      case 5: return readInt(s, f.key);
      case 6: if (!readInt(s, v)) return false; f.map = v != 0; return true;
      default: return true;
    }
  });
}

bool readType(const unsigned char* p, std::size_t n, RawType& t) {
  std::size_t used = 0;
  return forEachSlot(p, n, used, [&](const Slot& s) {
    if (s.tag == 0) return readString(s, t.name);
    if (s.tag == 1)
      return forEachElement(s, [&](const unsigned char* q, std::size_t m) {
        t.fields.emplace_back();
        return readField(q, m, t.fields.back());
      });
    return true;
  });
}

bool readProtocol(const unsigned char* p, std::size_t n, RawProtocol& r) {
  std::size_t used = 0;
  return forEachSlot(p, n, used, [&](const Slot& s) {
    long long v = 0;
    switch (s.tag) {
      case 0: return readString(s, r.name);
      case 1: return readInt(s, r.tag);
      case 2: return readInt(s, r.request);
      case 3: return readInt(s, r.response);
      case 4: if (!readInt(s, v)) return false; r.confirm = v != 0; return true;
      default: return true;
    }
  });
}

// A gap of g tags takes one skip slot per 32768 tags (the most one slot can say).
int skipSlots(long long gap) { return gap <= 0 ? 0 : static_cast<int>((gap + 32767) / 32768); }

}  // namespace

const Field* Type::field(int tag) const {
  if (!dense.empty()) {
    if (tag < 0 || static_cast<std::size_t>(tag) >= dense.size()) return nullptr;
    const int i = dense[static_cast<std::size_t>(tag)];
    return i ? &fields[static_cast<std::size_t>(i - 1)] : nullptr;
  }
  auto it = std::lower_bound(fields.begin(), fields.end(), tag, [](const Field& f, int t) { return f.tag < t; });
  return it != fields.end() && it->tag == tag ? &*it : nullptr;
}

std::unique_ptr<Schema> Schema::read(const unsigned char* data, std::size_t size) {
  std::vector<RawType> rawTypes;
  std::vector<RawProtocol> rawProtocols;
  std::size_t used = 0;
  const bool ok = forEachSlot(data, size, used, [&](const Slot& s) {
    if (s.tag == 0)
      return forEachElement(s, [&](const unsigned char* p, std::size_t n) {
        rawTypes.emplace_back();
        return readType(p, n, rawTypes.back());
      });
    if (s.tag == 1)
      return forEachElement(s, [&](const unsigned char* p, std::size_t n) {
        rawProtocols.emplace_back();
        return readProtocol(p, n, rawProtocols.back());
      });
    return true;
  });
  if (!ok) return nullptr;

  auto schema = std::make_unique<Schema>();
  const auto typeCount = static_cast<long long>(rawTypes.size());
  schema->types.resize(rawTypes.size());
  static std::atomic<int> serials{0};
  for (std::size_t i = 0; i < rawTypes.size(); ++i) {
    Type& t = schema->types[i];
    t.serial = ++serials;
    t.name = std::move(rawTypes[i].name);
    if (t.name.empty() || !schema->byName_.emplace(t.name, i).second) return nullptr;
    long long last = -1;
    for (const RawField& r : rawTypes[i].fields) {
      // Tags go strictly up; a tag beyond what the header can count is no schema.
      if (r.tag <= last || r.tag > INT32_MAX / 2 || r.name.empty()) return nullptr;
      Field f;
      f.name = r.name;
      f.tag = static_cast<int>(r.tag);
      f.array = r.array;
      f.map = r.map;
      f.key = r.key >= 0 && r.key <= INT32_MAX ? static_cast<int>(r.key) : -1;
      switch (r.builtin) {
        case -1:
          if (r.type < 0 || r.type >= typeCount) return nullptr;
          f.kind = Kind::Struct;
          f.type = &schema->types[static_cast<std::size_t>(r.type)];
          break;
        case 0:
          f.kind = Kind::Integer;
          if (r.type > 0) {
            if (r.type > 15) return nullptr;
            f.decimals = static_cast<int>(r.type);
            for (int d = 0; d < f.decimals; ++d) f.scale *= 10;
          }
          break;
        case 1: f.kind = Kind::Boolean; break;
        case 2: f.kind = Kind::String; f.binary = r.type == 1; break;
        case 3: f.kind = Kind::Double; break;
        default: return nullptr;
      }
      t.slots += 1 + skipSlots(r.tag - last - 1);
      last = r.tag;
      t.fields.push_back(std::move(f));
    }
    if (t.slots > 0xffff) return nullptr;
    // Small tags (the usual case) are found by one index.
    if (!t.fields.empty() && t.fields.back().tag <= static_cast<int>(2 * t.fields.size()) + 16) {
      t.dense.assign(static_cast<std::size_t>(t.fields.back().tag) + 1, 0);
      for (std::size_t k = 0; k < t.fields.size(); ++k) t.dense[static_cast<std::size_t>(t.fields[k].tag)] = static_cast<int>(k + 1);
    }
  }
  for (RawProtocol& r : rawProtocols) {
    if (r.name.empty() || r.tag < 0 || r.tag > INT32_MAX || r.request >= typeCount || r.response >= typeCount)
      return nullptr;
    Protocol p;
    p.name = std::move(r.name);
    p.tag = static_cast<int>(r.tag);
    if (r.request >= 0) p.request = &schema->types[static_cast<std::size_t>(r.request)];
    if (r.response >= 0) p.response = &schema->types[static_cast<std::size_t>(r.response)];
    p.confirm = r.confirm;
    schema->protocols.push_back(std::move(p));
  }
  std::sort(schema->protocols.begin(), schema->protocols.end(), [](const Protocol& a, const Protocol& b) { return a.tag < b.tag; });
  return schema;
}

const Type* Schema::type(std::string_view name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &types[it->second];
}

const Protocol* Schema::protocol(std::string_view name) const {
  for (const Protocol& p : protocols)
    if (p.name == name) return &p;
  return nullptr;
}

const Protocol* Schema::protocol(int tag) const {
  auto it = std::lower_bound(protocols.begin(), protocols.end(), tag, [](const Protocol& p, int t) { return p.tag < t; });
  return it != protocols.end() && it->tag == tag ? &*it : nullptr;
}

void Schema::dump(std::FILE* out) const {
  static constexpr const char* kKinds[] = {"integer", "boolean", "string", "double", "struct"};
  std::fprintf(out, "=== %zu types ===\n", types.size());
  for (const Type& t : types) {
    std::fprintf(out, "%s\n", t.name.c_str());
    for (const Field& f : t.fields) {
      const char* kind = f.kind == Kind::Struct ? f.type->name.c_str() : f.binary ? "binary" : kKinds[static_cast<int>(f.kind)];
      std::fprintf(out, "\t%s (%d) %s%s", f.name.c_str(), f.tag, f.array ? "*" : "", kind);
      if (f.decimals) std::fprintf(out, "(%d)", f.decimals);
      if (f.map) std::fprintf(out, "()");
      else if (f.key >= 0) std::fprintf(out, "[%d]", f.key);
      std::fprintf(out, "\n");
    }
  }
  std::fprintf(out, "=== %zu protocol ===\n", protocols.size());
  for (const Protocol& p : protocols) {
    std::fprintf(out, "\t%s (%d) request:%s", p.name.c_str(), p.tag, p.request ? p.request->name.c_str() : "(null)");
    if (p.response) std::fprintf(out, " response:%s", p.response->name.c_str());
    else if (p.confirm) std::fprintf(out, " response nil");
    std::fprintf(out, "\n");
  }
  std::fflush(out);
}

// ---- 0-pack ----

namespace {

static_assert(std::endian::native == std::endian::little, "words are read as little-endian integers");

// For each mask byte: how many bits it has, and which, low first. Copying by these tables has no
// branch per byte (and needs no instruction the default target lacks).
constexpr auto kBitCount = [] {
  std::array<unsigned char, 256> n{};
  for (unsigned i = 0; i < 256; ++i) n[i] = static_cast<unsigned char>((i & 1) + n[i / 2]);
  return n;
}();
constexpr auto kBitPositions = [] {
  std::array<std::array<unsigned char, 8>, 256> p{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned k = 0;
    for (unsigned b = 0; b < 8; ++b)
      if (m & (1u << b)) p[m][k++] = static_cast<unsigned char>(b);
  }
  return p;
}();

// For the shuffle: output byte b of a word takes packed byte kSpread[m][b], or is zero (0x80) where
// bit b of the mask is clear.
constexpr auto kSpread = [] {
  std::array<std::array<unsigned char, 8>, 256> p{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned k = 0;
    for (unsigned b = 0; b < 8; ++b) p[m][b] = (m & (1u << b)) ? static_cast<unsigned char>(k++) : 0x80;
  }
  return p;
}();

// Bit b is set when byte b of the word is not zero.
unsigned nonZeroBytes(const unsigned char* w) {
  std::uint64_t x = 0;
  std::memcpy(&x, w, 8);
  // The high bit of each non-zero byte, moved to the bottom of the byte, then gathered into one byte.
  std::uint64_t t = ((x & 0x7f7f7f7f7f7f7f7fULL) + 0x7f7f7f7f7f7f7f7fULL) | x;
  t = (t >> 7) & 0x0101010101010101ULL;
  return static_cast<unsigned>((t * 0x0102040810204080ULL) >> 56);
}

// The input of a pack, as whole words; the last one padded with zeros.
struct Words {
  Words(const unsigned char* data, std::size_t size) : in(data), full(size / 8), count(full + (size % 8 != 0)) {
    if (size % 8) std::memcpy(last, in + full * 8, size % 8);
  }
  const unsigned char* word(std::size_t i) const { return i < full ? in + i * 8 : last; }
  const unsigned char* in;
  std::size_t full, count;
  unsigned char last[8] = {};
};

// A dense word starts a verbatim run, which goes on over words that are nearly dense: writes the
// run that starts at word i and returns how many words it took.
std::size_t packRun(const Words& w, std::size_t i, unsigned char*& o) {
  std::size_t run = 1;
  while (run < 256 && i + run < w.count && kBitCount[nonZeroBytes(w.word(i + run))] >= 6) ++run;
  *o++ = 0xff;
  *o++ = static_cast<unsigned char>(run - 1);
  const std::size_t inside = std::min(run, w.full - std::min(w.full, i));  // the words before the padded one
  std::memcpy(o, w.in + i * 8, inside * 8);
  if (inside < run) std::memcpy(o + inside * 8, w.last, 8);
  o += run * 8;
  return run;
}

unsigned char* packPortable(const Words& words, unsigned char* o) {
  for (std::size_t i = 0; i < words.count;) {
    const unsigned char* w = words.word(i);
    const unsigned mask = nonZeroBytes(w);
    if (mask == 0xff) {
      i += packRun(words, i, o);
      continue;
    }
    *o = static_cast<unsigned char>(mask);
    // All eight are written; the count moves past the ones that are real.
    const unsigned char* at = kBitPositions[mask].data();
#pragma GCC unroll 8
    for (unsigned k = 0; k < 8; ++k) o[1 + k] = w[at[k]];
    o += 1 + kBitCount[mask];
    ++i;
  }
  return o;
}

[[gnu::target("ssse3")]] unsigned char* packShuffle(const Words& words, unsigned char* o) {
  const __m128i zero = _mm_setzero_si128();
  for (std::size_t i = 0; i < words.count;) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(words.word(i)));
    const unsigned mask = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, zero))) & 0xff;
    if (mask == 0xff) {
      i += packRun(words, i, o);
      continue;
    }
    *o = static_cast<unsigned char>(mask);
    // One shuffle moves the non-zero bytes to the front (the rest is written over next).
    const __m128i at = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kBitPositions[mask].data()));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 1), _mm_shuffle_epi8(x, at));
    o += 1 + kBitCount[mask];
    ++i;
  }
  return o;
}

// One mask byte's word, from the `count` packed bytes at p.
void spreadPortable(unsigned m, unsigned count, const unsigned char* p, unsigned char* o) {
  std::memset(o, 0, 8);
  const unsigned char* at = kBitPositions[m].data();
  for (unsigned k = 0; k < count; ++k) o[at[k]] = p[k];
}

// A verbatim run after its 0xFF (p is past it); false when the bytes end first.
bool unpackRun(const unsigned char*& p, const unsigned char* end, unsigned char*& o) {
  if (p >= end) return false;
  const std::size_t n = (static_cast<std::size_t>(*p++) + 1) * 8;
  if (static_cast<std::size_t>(end - p) < n) return false;
  std::memcpy(o, p, n);
  o += n;
  p += n;
  return true;
}

bool unpackPortable(const unsigned char* p, const unsigned char* end, unsigned char*& o) {
  while (p < end) {
    const unsigned m = *p++;
    if (m == 0xff) {
      if (!unpackRun(p, end, o)) return false;
      continue;
    }
    const unsigned count = kBitCount[m];
    if (static_cast<std::size_t>(end - p) < count) return false;
    spreadPortable(m, count, p, o);
    p += count;
    o += 8;
  }
  return true;
}

[[gnu::target("ssse3")]] bool unpackShuffle(const unsigned char* p, const unsigned char* end, unsigned char*& o) {
  while (p < end) {
    const unsigned m = *p++;
    if (m == 0xff) {
      if (!unpackRun(p, end, o)) return false;
      continue;
    }
    const unsigned count = kBitCount[m];
    const auto left = static_cast<std::size_t>(end - p);
    if (left < count) return false;
    // The shuffle reads eight bytes; near the end, the bytes go one by one.
    if (left >= 8) {
      const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
      const __m128i at = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kSpread[m].data()));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(x, at));
    } else {
      spreadPortable(m, count, p, o);
    }
    p += count;
    o += 8;
  }
  return true;
}

}  // namespace

PackEngine bestPackEngine() {
  static const PackEngine best = __builtin_cpu_supports("ssse3") ? PackEngine::Shuffle : PackEngine::Portable;
  return best;
}

void pack(const unsigned char* in, std::size_t size, Buffer& out, PackEngine engine) {
  const Words words(in, size);
  // At most a mask byte per word, or two bytes per run of up to 256 words, besides the bytes; eight
  // bytes are written after each mask, so some room is left after that.
  const std::size_t start = out.size();
  auto* begin = reinterpret_cast<unsigned char*>(out.grow(words.count * 9 + 8));
  unsigned char* o = engine == PackEngine::Shuffle ? packShuffle(words, begin) : packPortable(words, begin);
  out.resize(start + static_cast<std::size_t>(o - begin));
}

bool unpack(const unsigned char* in, std::size_t size, Buffer& out, PackEngine engine) {
  // Each input byte gives at most eight output bytes (a mask of zeros), so this is bounded by the input.
  const std::size_t start = out.size();
  auto* begin = reinterpret_cast<unsigned char*>(out.grow(size * 8));
  unsigned char* o = begin;
  const bool ok = engine == PackEngine::Shuffle ? unpackShuffle(in, in + size, o) : unpackPortable(in, in + size, o);
  out.resize(start + static_cast<std::size_t>(o - begin));
  return ok;
}

}  // namespace script::modules::sproto
