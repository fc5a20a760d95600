// The objects behind `protobuf.c`: an env of registered descriptors (a libprotobuf pool that starts
// with descriptor.proto), readers over received messages, writers that build messages field by
// field, and patterns (a message read or written as a fixed list of fields).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <google/protobuf/descriptor.h>

namespace script::modules::pbc {

namespace gp = google::protobuf;

// Type codes as scripts see them; kRepeated is added for repeated and packed fields.
enum Code : int {
  kInt = 1, kReal = 2, kBool = 3, kEnum = 4, kString = 5, kMessage = 6, kFixed64 = 7, kFixed32 = 8,
  kBytes = 9, kInt64 = 10, kUint = 11, kRepeated = 128,
};
int codeOf(const gp::FieldDescriptor* f);
// The name a field has in tables: its own, or an extension's full name.
const std::string& keyOf(const gp::FieldDescriptor* f);

class Reader;
class Writer;
class Pattern;

class Env {
 public:
  Env();
  ~Env();
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  // Registers the files of a serialized FileDescriptorSet; those registered before by name are
  // skipped. False with lastError set when it fails.
  bool registerSet(std::string_view bytes);

  const gp::Descriptor* message(std::string_view name) const;
  const gp::EnumDescriptor* enumType(std::string_view name) const;
  // A field or an extension of `type`.
  const gp::FieldDescriptor* field(const gp::Descriptor* type, std::string_view key) const;
  const gp::FieldDescriptor* field(const gp::Descriptor* type, int number) const;

  // What the env owns until it is deleted (children of readers and writers belong to them).
  Reader* adopt(std::unique_ptr<Reader> r);
  Writer* adopt(std::unique_ptr<Writer> w);
  Pattern* adopt(std::unique_ptr<Pattern> p);
  void release(Reader* r);
  void release(Writer* w);
  void release(Pattern* p);

  std::string lastError;

 private:
  gp::DescriptorPool pool_;
  std::unordered_map<Reader*, std::unique_ptr<Reader>> readers_;
  std::unordered_map<Writer*, std::unique_ptr<Writer>> writers_;
  std::unordered_map<Pattern*, std::unique_ptr<Pattern>> patterns_;
};

// Every handle scripts hold, by kind: a handle is used only while it is registered here.
enum class Handle { Env, Reader, Writer, Pattern };
void track(const void* p, Handle kind);
void untrack(const void* p);
bool tracked(const void* p, Handle kind);

// One value of a received field: the varint or fixed bits, or the bytes of a length-delimited one.
struct RawValue {
  std::uint64_t bits = 0;
  std::string_view bytes;
};

// The fields of one message, parsed once. Packed values are split into their elements.
class Reader {
 public:
  // Null when the bytes are no message of `type`. With `copy`, the reader keeps its own copy of them.
  static std::unique_ptr<Reader> parse(const Env& env, const gp::Descriptor* type, std::string_view bytes, bool copy);
  ~Reader();

  const gp::Descriptor* type() const { return type_; }
  const Env& env() const { return *env_; }
  const std::vector<RawValue>* values(const gp::FieldDescriptor* f) const;
  // The fields that came, in the order each first came.
  const std::vector<const gp::FieldDescriptor*>& order() const { return order_; }
  // A reader of the idx-th value of a message field (a default one when there is none); owned here.
  Reader* child(const gp::FieldDescriptor* f, std::size_t idx);

  Env* owner = nullptr;  // set for the readers an env adopted; children belong to their parent

 private:
  const Env* env_ = nullptr;
  const gp::Descriptor* type_ = nullptr;
  std::vector<const gp::FieldDescriptor*> order_;
  std::string own_;
  std::unordered_map<const gp::FieldDescriptor*, std::vector<RawValue>> fields_;
  std::vector<std::unique_ptr<Reader>> children_;
};

// A message built field by field: scalars in the order they are written, then packed fields, then
// sub-messages in the order they were started.
class Writer {
 public:
  Writer(const Env& env, const gp::Descriptor* type) : env_(env), type_(type) {}
  ~Writer();

  const gp::Descriptor* type() const { return type_; }
  const Env& env() const { return env_; }
  // Each returns false when the field cannot take the value (the caller reports it).
  bool integer(const gp::FieldDescriptor* f, std::int64_t v);
  bool real(const gp::FieldDescriptor* f, double v);
  bool string(const gp::FieldDescriptor* f, std::string_view s);
  bool fixed32(const gp::FieldDescriptor* f, std::uint32_t v);
  bool fixed64(const gp::FieldDescriptor* f, std::uint64_t v);
  // An already encoded sub-message.
  bool rawMessage(const gp::FieldDescriptor* f, std::string_view bytes);
  Writer* message(const gp::FieldDescriptor* f);

  void serialize(std::string& out) const;
  std::string& result() { return result_; }

  Env* owner = nullptr;  // as for readers

 private:
  std::string* target(const gp::FieldDescriptor* f);
  bool varint(const gp::FieldDescriptor* f, std::uint64_t v, bool isDefault);

  const Env& env_;
  const gp::Descriptor* type_;
  std::string scalars_;
  std::vector<std::pair<const gp::FieldDescriptor*, std::string>> packed_;
  struct Child {
    const gp::FieldDescriptor* field;
    std::unique_ptr<Writer> writer;
    std::string raw;
  };
  std::vector<Child> children_;
  std::string result_;
};

class Pattern {
 public:
  // `format` lists "name %x" pairs (an optional leading "@"); null when a name is no field of `type`.
  static std::unique_ptr<Pattern> create(const Env& env, const gp::Descriptor* type, std::string_view format);
  ~Pattern();
  const gp::Descriptor* type() const { return type_; }
  Env* owner = nullptr;
  const std::vector<const gp::FieldDescriptor*>& fields() const { return fields_; }

 private:
  const gp::Descriptor* type_ = nullptr;
  std::vector<const gp::FieldDescriptor*> fields_;
};

}  // namespace script::modules::pbc
