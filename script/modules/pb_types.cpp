/*
 * Turns serialized FileDescriptorSets into message and enum types that point at each other, and
 * answers lookups by name or number. Db::load() parses the bytes, builds the files in a temporary
 * descriptor pool, has the Compiler copy what is needed into Types, then calls relink() to turn
 * type names into pointers. When the bytes do not parse, a walk over the wire form driven by
 * descriptor.proto's own schema finds the offset to report. Type lookups rest on index(), which
 * must follow each change to fields or values. Loads that succeed and removals raise generation,
 * which marks data derived from earlier types as stale.
 */
#include "script/modules/pb_types.h"

#include <algorithm>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include "script/modules/wire.h"

namespace script::modules::pb {

namespace gp = google::protobuf;

std::string_view typeName(int type) {
  // Indexed by protobuf's field type number. Those start at 1, so slot 0 is a blank filler.
  static constexpr std::string_view kNames[] = {"",        "double",   "float",    "int64",   "uint64",
                                                "int32",   "fixed64",  "fixed32",  "bool",    "string",
                                                "group",   "message",  "bytes",    "uint32",  "enum",
                                                "sfixed32", "sfixed64", "sint32",  "sint64"};
  return type > 0 && type < 19 ? kNames[type] : std::string_view();
}

// The wire type of a single element. Integers, bools and enums share the default case, and a
// packed run is not considered here.
WireType wireOf(int type) {
  switch (type) {
    case kDouble: case kFixed64: case kSfixed64: return k64Bit;
    case kFloat: case kFixed32: case kSfixed32: return k32Bit;
    case kString: case kBytes: case kMessage: return kBytesWire;
    case kGroup: return kGroupStart;
    default: return kVarint;
  }
}

std::string_view wireName(int wire) {
  static constexpr std::string_view kNames[] = {"varint", "64bit", "bytes", "gstart", "gend", "32bit"};
  // A tag's low three bits can also give 6 or 7, which have no name and come out as "unknown".
  return wire >= 0 && wire < 6 ? kNames[wire] : std::string_view("unknown");
}

// ---- Type ----

const Field* Type::field(std::uint32_t number) const {
  // dense_ holds positions plus one, so that 0 can mean no such field. With fields numbered 1 and
  // 3 it is {0, 1, 0, 2}: number 3 gives 2, hence fields[1], and number 2 gives null.
  if (!dense_.empty()) {
    if (number >= dense_.size()) return nullptr;
    const std::int32_t i = dense_[number];
    return i ? &fields[static_cast<std::size_t>(i - 1)] : nullptr;
  }
  // Reached when index() found the numbers too sparse, or when there are no fields. The search
  // relies on the order that index() sorted them into.
  auto it = std::lower_bound(fields.begin(), fields.end(), number, [](const Field& f, std::uint32_t n) { return f.number < n; });
  return it != fields.end() && it->number == number ? &*it : nullptr;
}

const Field* Type::field(std::string_view name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &fields[static_cast<std::size_t>(it->second)];
}

const EnumValue* Type::value(std::string_view name) const {
  auto it = valueByName_.find(name);
  return it == valueByName_.end() ? nullptr : &values[static_cast<std::size_t>(it->second)];
}

const EnumValue* Type::value(std::int32_t number) const {
  auto it = valueByNumber_.find(number);
  return it == valueByNumber_.end() ? nullptr : &values[static_cast<std::size_t>(it->second)];
}

// Sorting and erasing move fields, so the positions in the maps hold only until the next change,
// and so do Field pointers handed out earlier. Whoever edits fields or values calls this before
// the next lookup.
void Type::index() {
  std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.number < b.number; });
  byName_.clear();
  for (std::size_t i = 0; i < fields.size(); ++i) byName_[fields[i].name] = static_cast<int>(i);
  dense_.clear();
  // Small field numbers (the usual case) are found by one index; sparse ones by a binary search.
  const std::uint32_t top = fields.empty() ? 0 : fields.back().number;
  // The bound keeps the array in proportion to the field count. Three fields allow a top number of
  // 2 * 3 + 64 = 70; with a top of 71 dense_ stays empty and lookups use the binary search.
  if (!fields.empty() && top <= 2 * fields.size() + 64) {
    dense_.assign(top + 1, 0);
    for (std::size_t i = 0; i < fields.size(); ++i) dense_[fields[i].number] = static_cast<std::int32_t>(i + 1);
  }
  valueByName_.clear();
  valueByNumber_.clear();
  for (std::size_t i = 0; i < values.size(); ++i) {
    valueByName_[values[i].name] = static_cast<int>(i);
    // When two values share a number, the later one in the list is what a lookup by number
    // returns. Both stay reachable by name.
    valueByNumber_[values[i].number] = static_cast<int>(i);
  }
}

// ---- compiling libprotobuf's descriptors ----

namespace {

// load() reports a failure as a byte offset only, so the message text is dropped.
class QuietErrors final : public gp::DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string&, const std::string&, const gp::Message*, ErrorLocation, const std::string&) override {}
};

}  // namespace

// Copies descriptors into the database. Extensions are set aside until finish(), because one
// nested in a message may extend a message further down the same file.
struct Db::Compiler {
  Db& db;
  std::vector<const gp::FieldDescriptor*> extensions;

  void file(const gp::FileDescriptor* f) {
    const bool proto3 = f->syntax() == gp::FileDescriptor::SYNTAX_PROTO3;
    for (int i = 0; i < f->message_type_count(); ++i) message(f->message_type(i), proto3);
    for (int i = 0; i < f->enum_type_count(); ++i) enumType(f->enum_type(i));
    for (int i = 0; i < f->extension_count(); ++i) extensions.push_back(f->extension(i));
  }

  void message(const gp::Descriptor* d, bool proto3) {
    // A type loaded before comes back with its old fields, and the new ones are merged into it.
    Type& t = db.slotFor("." + d->full_name(), d->options().map_entry() ? Kind::Map : Kind::Message);
    t.basename = d->name();
    t.proto3 = proto3;
    // Maps the descriptor's oneof index to the position in t.oneofs, which may hold entries from
    // an earlier load. If t.oneofs is {a} and this descriptor declares b, then a, the result is
    // {1, 0}.
    std::vector<int> oneofAt;
    for (int i = 0; i < d->real_oneof_decl_count(); ++i) {
      const std::string& name = d->oneof_decl(i)->name();
      auto it = std::find(t.oneofs.begin(), t.oneofs.end(), name);
      if (it == t.oneofs.end()) {
        t.oneofs.push_back(name);
        t.oneofRefs.push_back(db.intern(name));
        oneofAt.push_back(static_cast<int>(t.oneofs.size() - 1));
      } else {
        oneofAt.push_back(static_cast<int>(it - t.oneofs.begin()));
      }
    }
    for (int i = 0; i < d->field_count(); ++i) add(t, compile(d->field(i), oneofAt));
    t.index();
    for (int i = 0; i < d->nested_type_count(); ++i) message(d->nested_type(i), proto3);
    for (int i = 0; i < d->enum_type_count(); ++i) enumType(d->enum_type(i));
    for (int i = 0; i < d->extension_count(); ++i) extensions.push_back(d->extension(i));
  }

  void enumType(const gp::EnumDescriptor* e) {
    Type& t = db.slotFor("." + e->full_name(), Kind::Enum);
    t.basename = e->name();
    for (int i = 0; i < e->value_count(); ++i) {
      EnumValue v{e->value(i)->name(), db.intern(e->value(i)->name()), e->value(i)->number()};
      // Only the name decides what is replaced, so values that share a number under different
      // names are kept side by side.
      std::erase_if(t.values, [&](const EnumValue& old) { return old.name == v.name; });
      t.values.push_back(std::move(v));
    }
    t.index();
  }

  Field compile(const gp::FieldDescriptor* fd, const std::vector<int>& oneofAt) {
    Field f;
    f.name = fd->name();
    f.nameRef = db.intern(f.name);
    f.number = static_cast<std::uint32_t>(fd->number());
    f.type = static_cast<std::uint8_t>(fd->type());
    // A map field counts as repeated too, so code that treats maps apart has to test map first.
    f.repeated = fd->is_repeated();
    f.packed = fd->is_packed();
    f.map = fd->is_map();
    f.presence = fd->has_presence();
    // Extensions pass an empty oneofAt and keep the initial oneof. The oneof that proto3 makes up
    // for an optional field is not a real one and is left out as well.
    if (const gp::OneofDescriptor* o = fd->real_containing_oneof(); o && o->index() < static_cast<int>(oneofAt.size()))
      f.oneof = oneofAt[static_cast<std::size_t>(o->index())];
    // The leading dot matches the names slotFor() stores. Only the name is set here; relink()
    // fills in the pointer once all types exist.
    if (fd->message_type()) f.typeName = "." + fd->message_type()->full_name();
    else if (fd->enum_type()) f.typeName = "." + fd->enum_type()->full_name();
    f.hasDefault = fd->has_default_value();
    if (f.hasDefault) {
      gp::FieldDescriptorProto proto;
      fd->CopyTo(&proto);
      f.defaultText = proto.default_value();
    }
    // The default accessors are valid only for singular fields and for the matching C++ type,
    // hence the switch. A field without a declared default gets its type's implicit one.
    if (!f.repeated) {
      switch (fd->cpp_type()) {
        case gp::FieldDescriptor::CPPTYPE_INT32: f.defaultInt = fd->default_value_int32(); break;
        case gp::FieldDescriptor::CPPTYPE_INT64: f.defaultInt = fd->default_value_int64(); break;
        case gp::FieldDescriptor::CPPTYPE_UINT32: f.defaultInt = fd->default_value_uint32(); break;
        // Keeps the 64-bit pattern: a default of 18446744073709551615 is stored as -1 and must be
        // cast back when read.
        case gp::FieldDescriptor::CPPTYPE_UINT64: f.defaultInt = static_cast<std::int64_t>(fd->default_value_uint64()); break;
        case gp::FieldDescriptor::CPPTYPE_DOUBLE: f.defaultDouble = fd->default_value_double(); break;
        case gp::FieldDescriptor::CPPTYPE_FLOAT: f.defaultDouble = fd->default_value_float(); break;
        case gp::FieldDescriptor::CPPTYPE_BOOL: f.defaultInt = fd->default_value_bool(); break;
        case gp::FieldDescriptor::CPPTYPE_ENUM:
          if (const gp::EnumValueDescriptor* v = fd->default_value_enum()) f.defaultInt = v->number();
          break;
        case gp::FieldDescriptor::CPPTYPE_STRING: f.defaultString = fd->default_value_string(); break;
        default: break;
      }
    }
    return f;
  }

  // A field replaces any field of the same name or number.
  static void add(Type& t, Field f) {
    // One new field can push out two old ones: adding b = 1 to a = 1 and b = 2 removes both. The
    // caller must call index() afterwards.
    std::erase_if(t.fields, [&](const Field& old) { return old.name == f.name || old.number == f.number; });
    t.fields.push_back(std::move(f));
  }

  void finish() {
    for (const gp::FieldDescriptor* fd : extensions) {
      Type* target = db.find("." + fd->containing_type()->full_name());
      // An extension whose message is neither in this set nor loaded before is skipped without
      // failing the load.
      if (!target || target->kind == Kind::Enum) continue;
      add(*target, compile(fd, {}));
      target->index();
    }
  }
};

namespace {

const Db& bootstrap() {
  // Built on first use and never deleted, so it stays usable while other statics are destroyed.
  // The load inside must take the success path, since the failure path calls bootstrap() again
  // during its own initialisation.
  static const Db* db = [] {
    auto* d = new Db();
    // descriptor.proto as this library was built with it: the schema of what load() reads.
    gp::FileDescriptorSet set;
    gp::FileDescriptorSet::descriptor()->file()->CopyTo(set.add_file());
    d->load(set.SerializeAsString());
    return d;
  }();
  return *db;
}

// The 0-based offsets of the `file` entries of a FileDescriptorSet that parsed.
std::vector<std::size_t> fileOffsets(std::string_view data) {
  // The parsed set does not keep byte positions, so the top level is scanned again. Two entries
  // with 10-byte bodies and one-byte lengths take 12 bytes each, giving offsets 0 and 12.
  std::vector<std::size_t> out;
  const auto* begin = reinterpret_cast<const unsigned char*>(data.data());
  Reader r(begin, begin + data.size());
  while (!r.atEnd()) {
    const std::size_t at = static_cast<std::size_t>(r.p - begin);
    std::uint64_t tag = 0, v = 0;
    if (!r.varint(tag)) break;
    switch (tag & 7) {
      case kVarint: if (!r.varint(v)) return out; break;
      case k64Bit: if (!r.skip(8)) return out; break;
      case k32Bit: if (!r.skip(4)) return out; break;
      case kBytesWire:
        if (!r.varint(v) || !r.skip(v)) return out;
        if (tag >> 3 == 1) out.push_back(at);
        break;
      default: break;
    }
  }
  return out;
}

}  // namespace

// ---- Db ----

Db::Db() = default;
Db::~Db() = default;

int Db::intern(const std::string& s) {
  // Ids start at 1 and are never reused, as nothing here removes a name. Even clear() leaves the
  // names, so ids given out earlier keep their meaning.
  auto [it, added] = nameIds_.try_emplace(s, static_cast<int>(names_.size()) + 1);
  if (added) names_.push_back(s);
  return it->second;
}

Type& Db::slotFor(const std::string& fullName, Kind kind) {
  if (auto it = byName_.find(fullName); it != byName_.end()) {
    // The existing object is reused, so its id and the Field::ref pointers to it survive a reload.
    Type& t = *types_[static_cast<std::size_t>(it->second)];
    // A name that changes between message and enum starts over.
    if ((t.kind == Kind::Enum) != (kind == Kind::Enum)) {
      // The lookup maps still describe the old contents here. Both callers end their changes with
      // index(), which rebuilds them.
      t.fields.clear();
      t.values.clear();
      t.oneofs.clear();
      t.oneofRefs.clear();
    }
    t.kind = kind;
    return t;
  }
  auto t = std::make_unique<Type>();
  t->name = fullName;
  t->kind = kind;
  // The id is the position in types_, which is why clearType() leaves an empty slot instead of
  // closing the gap.
  t->id = static_cast<int>(types_.size());
  t->nameRef = intern(fullName);
  byName_[fullName] = t->id;
  types_.push_back(std::move(t));
  return *types_.back();
}

Db::LoadResult Db::load(std::string_view data) {
  gp::FileDescriptorSet set;
  // ParseFromArray takes an int size, so larger input is refused first. Empty input parses as a
  // set without files and loads successfully.
  if (data.size() > static_cast<std::size_t>(INT32_MAX) || !set.ParseFromArray(data.data(), static_cast<int>(data.size()))) {
    bool bad = false;
    const std::size_t at = firstFault(*bootstrap().find(".google.protobuf.FileDescriptorSet"),
                                      reinterpret_cast<const unsigned char*>(data.data()), data.size(), bad);
    // The parse can also fail on bytes that are well formed, for instance when a required field is
    // missing. The walk then finds nothing and the end of the data is reported.
    return {false, bad ? at : data.size()};
  }
  const std::vector<std::size_t> offsets = fileOffsets(data);
  auto offsetOf = [&](int i) { return static_cast<std::size_t>(i) < offsets.size() ? offsets[static_cast<std::size_t>(i)] : 0; };

  // Types of files loaded before are referred to by full name; they need not be in this pool.
  gp::DescriptorPool pool;
  pool.AllowUnknownDependencies();
  QuietErrors errors;
  // The pool owns these descriptors and goes away with this call, so the Compiler must copy what
  // it needs before then.
  std::vector<const gp::FileDescriptor*> built;
  std::vector<bool> done(static_cast<std::size_t>(set.file_size()), false);
  // A set's files may come in any order: each is built once the ones it imports from the set are.
  for (bool progress = true; progress;) {
    progress = false;
    for (int i = 0; i < set.file_size(); ++i) {
      if (done[static_cast<std::size_t>(i)]) continue;
      const gp::FileDescriptorProto& file = set.file(i);
      bool ready = true;
      for (const std::string& dep : file.dependency()) {
        for (int j = 0; j < set.file_size(); ++j)
          if (j != i && !done[static_cast<std::size_t>(j)] && set.file(j).name() == dep) ready = false;
      }
      if (!ready) continue;
      const gp::FileDescriptor* fd = pool.BuildFileCollectingErrors(file, &errors);
      if (!fd) return {false, offsetOf(i)};
      built.push_back(fd);
      done[static_cast<std::size_t>(i)] = true;
      progress = true;
    }
  }
  for (int i = 0; i < set.file_size(); ++i)
    if (!done[static_cast<std::size_t>(i)]) return {false, offsetOf(i)};  // imports that go round

  // The database is first changed here, after every file has been built, so a failed load leaves
  // it as it was.
  Compiler compiler{*this, {}};
  for (const gp::FileDescriptor* fd : built) compiler.file(fd);
  compiler.finish();
  // Runs over types from earlier loads too, so a field whose type was unknown until now gets its
  // pointer.
  relink();
  return {true, data.size()};
}

Type* Db::find(std::string_view name) const {
  auto look = [&](const std::string& full) -> Type* {
    auto it = byName_.find(full);
    return it == byName_.end() ? nullptr : types_[static_cast<std::size_t>(it->second)].get();
  };
  // "foo.Bar" and ".foo.Bar" name the same type.
  if (!name.empty() && name[0] == '.') return look(std::string(name));
  return look("." + std::string(name));
}

void Db::relink() {
  for (auto& t : types_) {
    if (!t) continue;
    // A type name that is not found leaves ref null, so users of ref must check it.
    for (Field& f : t->fields) f.ref = f.typeName.empty() ? nullptr : find(f.typeName);
  }
  ++generation;
}

void Db::clear() {
  types_.clear();
  byName_.clear();
  ++generation;
}

bool Db::clearType(std::string_view name) {
  Type* t = find(name);
  if (!t) return false;
  // The name and id are read from the type itself, so both uses come before it is destroyed.
  // relink() must follow, or fields of other types would keep pointing at it.
  byName_.erase(t->name);
  types_[static_cast<std::size_t>(t->id)].reset();
  relink();
  return true;
}

bool Db::clearField(std::string_view type, std::string_view field) {
  Type* t = find(type);
  if (!t) return false;
  const std::size_t before = t->fields.size() + t->values.size();
  std::erase_if(t->fields, [&](const Field& f) { return f.name == field; });
  std::erase_if(t->values, [&](const EnumValue& v) { return v.name == field; });
  t->index();
  // No type was moved or destroyed, so the refs still hold and raising generation is enough. It
  // rises even when nothing matched.
  ++generation;
  return t->fields.size() + t->values.size() != before;
}

// ---- the well-formedness walk ----

namespace {

struct Walk {
  const unsigned char* base;
  std::size_t fault = 0;
  bool bad = false;

  bool fail(const unsigned char* at) {
    // Offsets are counted from the start of the whole input, also for faults inside nested
    // messages.
    fault = static_cast<std::size_t>(at - base);
    bad = true;
    return false;
  }

  bool message(const Type& type, Reader r, int depth) {
    if (depth > 100) return fail(r.p);
    while (!r.atEnd()) {
      const unsigned char* at = r.p;
      std::uint64_t tag = 0, v = 0;
      // A bad tag is reported at the tag, a bad value just after it. In 0A 05 01 the length 5
      // exceeds the one byte left, so the fault is at offset 1.
      if (!r.varint(tag) || tag >> 3 == 0) return fail(at);
      const Field* f = type.field(static_cast<std::uint32_t>(tag >> 3));
      const unsigned char* value = r.p;
      switch (tag & 7) {
        case kVarint: if (!r.varint(v)) return fail(value); break;
        case k64Bit: if (!r.skip(8)) return fail(value); break;
        case k32Bit: if (!r.skip(4)) return fail(value); break;
        case kBytesWire: {
          // The length is compared with what is left before any pointer is advanced, so neither
          // reader can pass the end of its data.
          if (!r.varint(v) || v > r.left()) return fail(value);
          Reader inner(r.p, r.p + v);
          r.p += v;
          // Only known message fields with a resolved type are entered. Other length-delimited
          // content is stepped over unchecked.
          if (f && f->type == kMessage && f->ref && !message(*f->ref, inner, depth + 1)) return false;
          break;
        }
        case kGroupStart: case kGroupEnd: break;
        default: return fail(at);
      }
    }
    return true;
  }
};

}  // namespace

std::size_t firstFault(const Type& type, const unsigned char* data, std::size_t size, bool& bad) {
  Walk w{data};
  w.message(type, Reader(data, data + size), 0);
  // Offset 0 can be a real fault or the result of finding none, so the caller has to look at bad
  // first.
  bad = w.bad;
  return w.fault;
}

}  // namespace script::modules::pb
