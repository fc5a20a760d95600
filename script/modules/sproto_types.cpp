#include "script/modules/sproto_types.h"

#include <algorithm>
#include <cstring>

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
  for (std::size_t i = 0; i < rawTypes.size(); ++i) {
    Type& t = schema->types[i];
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

int nonZero(const unsigned char* w) {
  int n = 0;
  for (int i = 0; i < 8; ++i) n += w[i] != 0;
  return n;
}

}  // namespace

void pack(const unsigned char* in, std::size_t size, Buffer& out) {
  const std::size_t words = (size + 7) / 8;
  // The last word is padded with zeros.
  unsigned char last[8] = {};
  if (size % 8) std::memcpy(last, in + (words - 1) * 8, size % 8);
  auto word = [&](std::size_t i) { return (i + 1) * 8 <= size ? in + i * 8 : last; };
  out.reserve(out.size() + size + size / 8 + 8);
  for (std::size_t i = 0; i < words;) {
    const unsigned char* w = word(i);
    if (nonZero(w) == 8) {
      // A dense word starts a verbatim run, which goes on over words that are nearly dense.
      std::size_t run = 1;
      while (run < 256 && i + run < words && nonZero(word(i + run)) >= 6) ++run;
      out.push(static_cast<char>(0xff));
      out.push(static_cast<char>(run - 1));
      for (std::size_t k = 0; k < run; ++k) out.append(word(i + k), 8);
      i += run;
      continue;
    }
    const std::size_t at = out.size();
    out.push(0);
    unsigned char mask = 0;
    for (int b = 0; b < 8; ++b) {
      if (!w[b]) continue;
      mask = static_cast<unsigned char>(mask | 1u << b);
      out.push(static_cast<char>(w[b]));
    }
    out.data()[at] = static_cast<char>(mask);
    ++i;
  }
}

bool unpack(const unsigned char* in, std::size_t size, Buffer& out) {
  const unsigned char* p = in;
  const unsigned char* end = in + size;
  while (p < end) {
    const unsigned char mask = *p++;
    if (mask == 0xff) {
      if (p >= end) return false;
      const std::size_t n = (static_cast<std::size_t>(*p++) + 1) * 8;
      if (static_cast<std::size_t>(end - p) < n) return false;
      out.append(p, n);
      p += n;
      continue;
    }
    char* w = out.grow(8);
    for (int b = 0; b < 8; ++b) {
      if (mask & (1u << b)) {
        if (p >= end) return false;
        w[b] = static_cast<char>(*p++);
      } else {
        w[b] = 0;
      }
    }
  }
  return true;
}

}  // namespace script::modules::sproto
