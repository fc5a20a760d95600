/*
 * Decodes and encodes protobuf messages at run time from descriptors registered in a pool, with no
 * message object in between. A descriptor set has to be registered first; the field descriptors
 * looked up through the env then serve, by pointer, as the keys of readers and writers, so a type
 * and its fields must come from the same env. Parsing splits the bytes into raw values per field,
 * and a sub-message is parsed only when its child reader is asked for. Writers append encoded
 * bytes as each value arrives, and serialize joins the pieces. A process-wide table under a mutex
 * holds the live handles: adopting an object or creating a child enters it, and its destructor
 * takes it out.
 */
#include "script/modules/pbc_env.h"

#include <cstring>
#include <mutex>

#include <google/protobuf/descriptor.pb.h>

#include "script/modules/wire.h"

namespace script::modules::pbc {

namespace {

using FD = gp::FieldDescriptor;

enum Wire { kVarint = 0, k64 = 1, kLength = 2, k32 = 5 };

// The unpacked wire form. Groups count as length-delimited here, so the parser refuses one that
// arrives with group markers.
Wire wireOf(const FD* f) {
  switch (f->type()) {
    case FD::TYPE_DOUBLE: case FD::TYPE_FIXED64: case FD::TYPE_SFIXED64: return k64;
    case FD::TYPE_FLOAT: case FD::TYPE_FIXED32: case FD::TYPE_SFIXED32: return k32;
    case FD::TYPE_STRING: case FD::TYPE_BYTES: case FD::TYPE_MESSAGE: case FD::TYPE_GROUP: return kLength;
    default: return kVarint;
  }
}

// Seven bits per byte, low bits first, with the high bit set while more follow: 300 becomes 0xAC
// 0x02. Zero still takes one byte.
void appendVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// Shifting yields the low byte first whatever the byte order of the host.
void appendFixed(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

class Handles {
 public:
  static Handles& get() {
    // Allocated once and not deleted, so handles destroyed during process exit can still untrack
    // themselves.
    static Handles* h = new Handles();
    return *h;
  }
  std::mutex mutex;
  std::unordered_map<const void*, Handle> live;
};

class FirstError final : public gp::DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string& file, const std::string&, const gp::Message*, ErrorLocation,
                const std::string& message) override {
    // Later errors are often consequences of the first, so only that one is kept.
    if (text.empty()) text = file + ": " + message;
  }
  std::string text;
};

}  // namespace

void track(const void* p, Handle kind) {
  Handles& h = Handles::get();
  std::lock_guard lock(h.mutex);
  h.live[p] = kind;
}

void untrack(const void* p) {
  Handles& h = Handles::get();
  std::lock_guard lock(h.mutex);
  h.live.erase(p);
}

// The kind must match too: an address live as a writer is no reader. The pointer is only compared,
// not followed, so a stale one can be asked about.
bool tracked(const void* p, Handle kind) {
  Handles& h = Handles::get();
  std::lock_guard lock(h.mutex);
  auto it = h.live.find(p);
  return it != h.live.end() && it->second == kind;
}

// Several types share a code: the signed and unsigned fixed types of one width do, and so do
// uint32 and uint64. A repeated int32 gives 1 + 128 = 129.
int codeOf(const FD* f) {
  int code = 0;
  switch (f->type()) {
    case FD::TYPE_INT32: case FD::TYPE_SINT32: code = kInt; break;
    case FD::TYPE_DOUBLE: case FD::TYPE_FLOAT: code = kReal; break;
    case FD::TYPE_BOOL: code = kBool; break;
    case FD::TYPE_ENUM: code = kEnum; break;
    case FD::TYPE_STRING: code = kString; break;
    case FD::TYPE_BYTES: code = kBytes; break;
    case FD::TYPE_MESSAGE: case FD::TYPE_GROUP: code = kMessage; break;
    case FD::TYPE_FIXED64: case FD::TYPE_SFIXED64: code = kFixed64; break;
    case FD::TYPE_FIXED32: case FD::TYPE_SFIXED32: code = kFixed32; break;
    case FD::TYPE_INT64: case FD::TYPE_SINT64: code = kInt64; break;
    case FD::TYPE_UINT32: case FD::TYPE_UINT64: code = kUint; break;
  }
  return f->is_repeated() ? code + kRepeated : code;
}

const std::string& keyOf(const FD* f) { return f->is_extension() ? f->full_name() : f->name(); }

// ---- Env ----

Env::Env() {
  // Every env can read descriptor sets themselves.
  gp::FileDescriptorProto proto;
  // This pool does not see the generated one, so descriptor.proto is copied in; files that import
  // it then find their dependency.
  gp::FileDescriptorSet::descriptor()->file()->CopyTo(&proto);
  pool_.BuildFile(proto);
}

Env::~Env() {
  // Readers and writers first: they untrack themselves and their children.
  readers_.clear();
  writers_.clear();
  patterns_.clear();
}

bool Env::registerSet(std::string_view bytes) {
  gp::FileDescriptorSet set;
  // ParseFromArray takes an int, so the size is checked before the cast.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX) || !set.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    lastError = "register open google.protobuf.FileDescriptorSet fail";
    return false;
  }
  // Empty input parses as a set without files, so it gets this far and is refused here.
  if (set.file_size() == 0) {
    lastError = "register empty";
    return false;
  }
  std::vector<bool> done(static_cast<std::size_t>(set.file_size()), false);
  // Files may come in any order, so passes repeat until one adds nothing. With b importing a and
  // listed first, pass one builds a, pass two builds b, and pass three ends the loop. Files with a
  // dependency that is neither in the pool nor buildable stay undone.
  for (bool progress = true; progress;) {
    progress = false;
    for (int i = 0; i < set.file_size(); ++i) {
      if (done[static_cast<std::size_t>(i)]) continue;
      const gp::FileDescriptorProto& file = set.file(i);
      if (pool_.FindFileByName(file.name())) {
        done[static_cast<std::size_t>(i)] = progress = true;
        continue;
      }
      bool ready = true;
      for (const std::string& dep : file.dependency()) ready = ready && pool_.FindFileByName(dep);
      if (!ready) continue;
      FirstError errors;
      // Files built before this failure stay in the pool, and a later call skips them by name.
      if (!pool_.BuildFileCollectingErrors(file, &errors)) {
        lastError = "register " + errors.text;
        return false;
      }
      done[static_cast<std::size_t>(i)] = progress = true;
    }
  }
  for (bool d : done) {
    if (!d) {
      lastError = "register dependency error";
      return false;
    }
  }
  return true;
}

// The pool knows full names without a leading dot, so ".pkg.Foo" is looked up as "pkg.Foo".
const gp::Descriptor* Env::message(std::string_view name) const {
  if (!name.empty() && name[0] == '.') name.remove_prefix(1);
  return pool_.FindMessageTypeByName(std::string(name));
}

const gp::EnumDescriptor* Env::enumType(std::string_view name) const {
  if (!name.empty() && name[0] == '.') name.remove_prefix(1);
  return pool_.FindEnumTypeByName(std::string(name));
}

// The type's own fields come first, by short name; extensions are found by full name.
const FD* Env::field(const gp::Descriptor* type, std::string_view key) const {
  const std::string name(key);
  if (const FD* f = type->FindFieldByName(name)) return f;
  const FD* ext = pool_.FindExtensionByName(name);
  // The name is looked up across the whole pool, so an extension of some other message has to be
  // turned away here.
  return ext && ext->containing_type() == type ? ext : nullptr;
}

const FD* Env::field(const gp::Descriptor* type, int number) const {
  if (const FD* f = type->FindFieldByNumber(number)) return f;
  return pool_.FindExtensionByNumber(type, number);
}

// The raw pointer is taken before the move empties `r`; it is both the map key and the handle that
// gets tracked.
Reader* Env::adopt(std::unique_ptr<Reader> r) {
  Reader* p = r.get();
  p->owner = this;
  readers_[p] = std::move(r);
  track(p, Handle::Reader);
  return p;
}

Writer* Env::adopt(std::unique_ptr<Writer> w) {
  Writer* p = w.get();
  p->owner = this;
  writers_[p] = std::move(w);
  track(p, Handle::Writer);
  return p;
}

Pattern* Env::adopt(std::unique_ptr<Pattern> pat) {
  Pattern* p = pat.get();
  p->owner = this;
  patterns_[p] = std::move(pat);
  track(p, Handle::Pattern);
  return p;
}

// Erasing destroys the object, and its destructor untracks it. A pointer that is no key of the
// map, such as a child's, is left alone.
void Env::release(Reader* r) { readers_.erase(r); }
void Env::release(Writer* w) { writers_.erase(w); }
void Env::release(Pattern* p) { patterns_.erase(p); }

// ---- Reader ----

Reader::~Reader() { untrack(this); }

// Without `copy`, the values are views into the caller's bytes, which must then outlive the reader
// and its children.
std::unique_ptr<Reader> Reader::parse(const Env& env, const gp::Descriptor* type, std::string_view bytes, bool copy) {
  auto r = std::make_unique<Reader>();
  r->env_ = &env;
  r->type_ = type;
  if (copy) {
    // The views must point into the reader's own string, so `bytes` is redirected before parsing
    // starts.
    r->own_.assign(bytes);
    bytes = r->own_;
  }
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  modules::Reader in(begin, begin + bytes.size());
  auto slice = [&](const unsigned char* p, std::size_t n) { return std::string_view(reinterpret_cast<const char*>(p), n); };
  while (!in.atEnd()) {
    std::uint64_t tag = 0, v = 0;
    // The low three bits are the wire type and the rest the field number: 0x08 is field 1 as a
    // varint. Number 0 is invalid, and the upper limit keeps the cast to int exact.
    if (!in.varint(tag) || tag >> 3 == 0 || tag >> 3 > INT32_MAX) return nullptr;
    const int wire = static_cast<int>(tag & 7);
    const FD* f = env.field(type, static_cast<int>(tag >> 3));
    // Unknown fields are stepped over by wire type and not kept. Group markers, or an undefined
    // wire type, fail the parse.
    if (!f) {
      const bool skipped = wire == kVarint ? in.varint(v)
                           : wire == k64   ? in.skip(8)
                           : wire == k32   ? in.skip(4)
                           : wire == kLength ? in.varint(v) && in.skip(v)
                                             : false;
      if (!skipped) return nullptr;
      continue;
    }
    // The entry is made before the value is read, so a packed field with no elements still appears
    // in the order, with an empty list.
    auto [slot, added] = r->fields_.try_emplace(f);
    if (added) r->order_.push_back(f);
    std::vector<RawValue>& values = slot->second;
    const Wire expected = wireOf(f);
    // Repeated scalars are accepted packed or one by one, whatever the descriptor declares, and
    // both forms add to the same list.
    if (wire == kLength && expected != kLength && f->is_repeated()) {
      // Packed: the elements one after another.
      if (!in.varint(v) || v > in.left()) return nullptr;
      // A reader bounded to this run makes an element that crosses its end fail instead of running
      // into the next field.
      modules::Reader packed(in.p, in.p + v);
      in.p += v;
      while (!packed.atEnd()) {
        RawValue e;
        std::uint32_t w32 = 0;
        // The 32-bit case reads into a temporary and widens it; the comma expression makes that
        // step count as success.
        const bool ok = expected == kVarint ? packed.varint(e.bits)
                        : expected == k64   ? packed.fixed64(e.bits)
                                            : (packed.fixed32(w32) && ((e.bits = w32), true));
        if (!ok) return nullptr;
        values.push_back(e);
      }
      continue;
    }
    // A known field with the wrong wire type fails the whole message.
    if (wire != expected) return nullptr;
    RawValue value;
    std::uint32_t w32 = 0;
    switch (expected) {
      case kVarint: if (!in.varint(value.bits)) return nullptr; break;
      case k64: if (!in.fixed64(value.bits)) return nullptr; break;
      case k32: if (!in.fixed32(w32)) return nullptr; value.bits = w32; break;
      case kLength:
        // The length is compared with what is left before the view is made and the position moves.
        if (!in.varint(v) || v > in.left()) return nullptr;
        value.bytes = slice(in.p, static_cast<std::size_t>(v));
        in.p += v;
        break;
    }
    values.push_back(value);
  }
  return r;
}

// Null means the field did not come at all, as opposed to an empty list.
const std::vector<RawValue>* Reader::values(const FD* f) const {
  auto it = fields_.find(f);
  return it == fields_.end() ? nullptr : &it->second;
}

// An index past the end reads empty bytes, which gives a reader with no fields. Each call parses
// anew and adds another child, kept until this reader is destroyed.
Reader* Reader::child(const FD* f, std::size_t idx) {
  if (f->type() != FD::TYPE_MESSAGE) return nullptr;
  const std::vector<RawValue>* vs = values(f);
  const std::string_view bytes = vs && idx < vs->size() ? (*vs)[idx].bytes : std::string_view();
  // No copy is needed: the child's views reach into the same bytes as the parent's, and the parent
  // owns the child.
  std::unique_ptr<Reader> c = parse(*env_, f->message_type(), bytes, false);
  if (!c) return nullptr;
  track(c.get(), Handle::Reader);
  children_.push_back(std::move(c));
  return children_.back().get();
}

// ---- Writer ----

Writer::~Writer() { untrack(this); }

// Returns where the value's bytes go. For an unpacked field this already writes the tag, so call
// it only once the value is certain to be written, and append right away: a new packed field can
// move the strings.
std::string* Writer::target(const FD* f) {
  if (f->is_repeated() && f->is_packable() && f->options().packed()) {
    for (auto& [field, data] : packed_)
      if (field == f) return &data;
    packed_.emplace_back(f, std::string());
    return &packed_.back().second;
  }
  // Field number 1 with a varint gives 1 << 3 | 0, the tag byte 0x08.
  appendVarint(scalars_, static_cast<std::uint64_t>(f->number()) << 3 | wireOf(f));
  return &scalars_;
}

// An optional field that holds its default stays out of the message.
bool Writer::varint(const FD* f, std::uint64_t v, bool isDefault) {
  // Required and repeated fields are written even when the value equals the default.
  if (isDefault && f->label() == FD::LABEL_OPTIONAL) return true;
  appendVarint(*target(f), v);
  return true;
}

// Narrows the value to the field's type before comparing it with the default, so the comparison
// sees what would be sent.
bool Writer::integer(const FD* f, std::int64_t v) {
  const bool optional = f->label() == FD::LABEL_OPTIONAL;
  switch (f->type()) {
    case FD::TYPE_INT32: {
      const auto i = static_cast<std::int32_t>(v);
      // Negative values are sign-extended to 64 bits, as the format requires, so -1 takes ten
      // bytes.
      return varint(f, static_cast<std::uint64_t>(static_cast<std::int64_t>(i)), optional && i == f->default_value_int32());
    }
    case FD::TYPE_SINT32: {
      const auto i = static_cast<std::int32_t>(v);
      // Zigzag keeps small negatives short: -1 becomes 0xFFFFFFFE ^ 0xFFFFFFFF = 1, and 1 becomes
      // 2.
      const auto z = (static_cast<std::uint32_t>(i) << 1) ^ static_cast<std::uint32_t>(i >> 31);
      return varint(f, z, optional && i == f->default_value_int32());
    }
    case FD::TYPE_UINT32: {
      const auto u = static_cast<std::uint32_t>(v);
      return varint(f, u, optional && u == f->default_value_uint32());
    }
    case FD::TYPE_INT64: return varint(f, static_cast<std::uint64_t>(v), optional && v == f->default_value_int64());
    case FD::TYPE_SINT64: return varint(f, zigzag(v), optional && v == f->default_value_int64());
    case FD::TYPE_UINT64:
      return varint(f, static_cast<std::uint64_t>(v), optional && static_cast<std::uint64_t>(v) == f->default_value_uint64());
    case FD::TYPE_BOOL: return varint(f, v != 0, optional && (v != 0) == f->default_value_bool());
    case FD::TYPE_ENUM: {
      const auto i = static_cast<std::int32_t>(v);
      return varint(f, static_cast<std::uint64_t>(static_cast<std::int64_t>(i)),
                    optional && f->default_value_enum() && i == f->default_value_enum()->number());
    }
    // These go through the methods below, which do their own default check.
    case FD::TYPE_FIXED32: case FD::TYPE_SFIXED32: return fixed32(f, static_cast<std::uint32_t>(v));
    case FD::TYPE_FIXED64: case FD::TYPE_SFIXED64: return fixed64(f, static_cast<std::uint64_t>(v));
    case FD::TYPE_DOUBLE: case FD::TYPE_FLOAT: return real(f, static_cast<double>(v));
    default: return false;
  }
}

bool Writer::real(const FD* f, double v) {
  const bool optional = f->label() == FD::LABEL_OPTIONAL;
  if (f->type() == FD::TYPE_DOUBLE) {
    if (optional && v == f->default_value_double()) return true;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    appendFixed(*target(f), bits, 8);
    return true;
  }
  if (f->type() == FD::TYPE_FLOAT) {
    const auto x = static_cast<float>(v);
    // Compared after narrowing to float, since a default such as 0.1f differs from the double 0.1.
    if (optional && x == f->default_value_float()) return true;
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, 4);
    appendFixed(*target(f), bits, 4);
    return true;
  }
  return false;
}

// An enum field takes the name of one of its values and is written as that value's number; an
// unknown name returns false.
bool Writer::string(const FD* f, std::string_view s) {
  if (f->type() == FD::TYPE_ENUM) {
    const gp::EnumValueDescriptor* v = f->enum_type()->FindValueByName(std::string(s));
    return v && integer(f, v->number());
  }
  if (f->type() != FD::TYPE_STRING && f->type() != FD::TYPE_BYTES) return false;
  if (f->label() == FD::LABEL_OPTIONAL && s == f->default_value_string()) return true;
  std::string* out = target(f);
  appendVarint(*out, s.size());
  out->append(s);
  return true;
}

bool Writer::fixed32(const FD* f, std::uint32_t v) {
  const bool optional = f->label() == FD::LABEL_OPTIONAL;
  if (f->type() == FD::TYPE_FIXED32) {
    if (optional && v == f->default_value_uint32()) return true;
  } else if (f->type() == FD::TYPE_SFIXED32) {
    // The bits are reinterpreted as signed to match the type of the declared default.
    if (optional && static_cast<std::int32_t>(v) == f->default_value_int32()) return true;
  } else {
    return false;
  }
  appendFixed(*target(f), v, 4);
  return true;
}

bool Writer::fixed64(const FD* f, std::uint64_t v) {
  const bool optional = f->label() == FD::LABEL_OPTIONAL;
  if (f->type() == FD::TYPE_FIXED64) {
    if (optional && v == f->default_value_uint64()) return true;
  } else if (f->type() == FD::TYPE_SFIXED64) {
    if (optional && static_cast<std::int64_t>(v) == f->default_value_int64()) return true;
  } else {
    return false;
  }
  appendFixed(*target(f), v, 8);
  return true;
}

// The bytes are copied and written as given, without being parsed.
bool Writer::rawMessage(const FD* f, std::string_view bytes) {
  if (f->type() != FD::TYPE_MESSAGE) return false;
  children_.push_back({f, nullptr, std::string(bytes)});
  return true;
}

Writer* Writer::message(const FD* f) {
  if (f->type() != FD::TYPE_MESSAGE) return nullptr;
  // The child lives on the heap, so the returned pointer stays valid when `children_` grows. It
  // can be filled until the parent is serialized.
  children_.push_back({f, std::make_unique<Writer>(env_, f->message_type()), {}});
  Writer* w = children_.back().writer.get();
  track(w, Handle::Writer);
  return w;
}

// Replaces what `out` held. The writer is unchanged, so it can be extended and serialized again.
void Writer::serialize(std::string& out) const {
  out = scalars_;
  for (const auto& [f, data] : packed_) {
    // The packed tag is written only here, because the length before the data is known once all
    // elements are in.
    appendVarint(out, static_cast<std::uint64_t>(f->number()) << 3 | kLength);
    appendVarint(out, data.size());
    out += data;
  }
  std::string sub;
  for (const Child& c : children_) {
    // One buffer serves all children, since each call starts by overwriting it. A child without
    // fields still yields a tag and a zero length.
    if (c.writer) c.writer->serialize(sub);
    const std::string& bytes = c.writer ? sub : c.raw;
    appendVarint(out, static_cast<std::uint64_t>(c.field->number()) << 3 | kLength);
    appendVarint(out, bytes.size());
    out += bytes;
  }
}

// ---- Pattern ----

Pattern::~Pattern() { untrack(this); }

// "@id %d name %s" splits into four tokens and gives two fields, in that order. An empty format
// gives a pattern with no fields.
std::unique_ptr<Pattern> Pattern::create(const Env& env, const gp::Descriptor* type, std::string_view format) {
  auto p = std::make_unique<Pattern>();
  p->type_ = type;
  if (!format.empty() && format[0] == '@') format.remove_prefix(1);
  std::vector<std::string_view> tokens;
  for (std::size_t i = 0; i < format.size();) {
    while (i < format.size() && format[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < format.size() && format[i] != ' ') ++i;
    if (i > start) tokens.push_back(format.substr(start, i - start));
  }
  if (tokens.size() % 2) return nullptr;
  for (std::size_t i = 0; i < tokens.size(); i += 2) {
    const FD* f = env.field(type, tokens[i]);
    // Only the shape of the specifier is checked, a percent sign and one more character; that
    // character is not kept.
    if (!f || tokens[i + 1].size() != 2 || tokens[i + 1][0] != '%') return nullptr;
    p->fields_.push_back(f);
  }
  return p;
}

}  // namespace script::modules::pbc
