// protobuf.c and the protobuf wrapper over it: registration, the writer's rules, the readers'
// defaults, the callback decoder, patterns, and outside input.
#include "tests/script/module_fixture.h"

namespace scripttest {
namespace {

// Drives the C module `protobuf.c` and the Lua wrapper `protobuf` from Lua chunks and checks the
// wire bytes they make and accept. The constructor loads one schema twice, into the wrapper by
// `protobuf.register` and into a separate `env` for direct `c._...` calls, and leaves the handles
// as Lua globals for the test bodies. A body is mostly one chunk whose Lua asserts fail the test
// through `run`; the first test also hands its bytes back to C++ to be read against a descriptor
// pool. A schema has to be registered before messages or patterns can name its types.
class ProtobufCTest : public ModuleTest {
 protected:
  ProtobufCTest() {
    // `envGc` has to be a global like `env`: a local would become garbage once this chunk ends,
    // while later chunks still use `env` and pass `envGc` to `c._add_rmessage`.
    run(R"lua(
      c = require "protobuf.c"
      protobuf = require "protobuf"
      protobuf.register(readSet "addressbook")
      env = c._env_new()
      envGc = c._gc(env)
      c._env_register(env, readSet "addressbook")
    )lua");
  }
};

// Encodes with the wrapper, has the bytes read by `readBack`, then decodes the same bytes with the
// wrapper. `person` and `bytes` are globals because the second chunk uses them again.
TEST_F(ProtobufCTest, TheWrapperEncodesAndDecodesTheAddressBook) {
  Pool pool;
  loadPool(pool, "addressbook");
  // Expected bytes are a tag and then a value, with tag = field number * 8 + wire type. `number`
  // is field 1 with a length, so 0A, then 08 for eight digits. The id is a varint of 7-bit groups,
  // low group first: 12345 = 96 * 128 + 57, giving 57 + 128 = B9 and then 60. The packed `test` is
  // 2A, length 04, then 01, 02 and AC 02 for 300. Where a table has two scalar keys both orders
  // are accepted, because `pairs` promises none.
  run(R"lua(
    assert(hex(protobuf.encode("tutorial.Person.PhoneNumber", { number = "87654321" })) == "0A 08 38 37 36 35 34 33 32 31")
    -- The declared default is not written.
    assert(hex(protobuf.encode("tutorial.Person.PhoneNumber", { number = "87654321", type = "HOME" })) == "0A 08 38 37 36 35 34 33 32 31")
    local work = hex(protobuf.encode("tutorial.Person.PhoneNumber", { number = "87654321", type = "WORK" }))
    assert(work == "0A 08 38 37 36 35 34 33 32 31 10 02" or work == "10 02 0A 08 38 37 36 35 34 33 32 31", work)
    -- Scalars come in the order pairs gives them.
    local alice = hex(protobuf.encode("tutorial.Person", { name = "Alice", id = 12345 }))
    assert(alice == "0A 05 41 6C 69 63 65 10 B9 60" or alice == "10 B9 60 0A 05 41 6C 69 63 65", alice)
    assert(hex(protobuf.encode("tutorial.Person", { test = { 1, 2, 300 } })) == "2A 04 01 02 AC 02")
    assert(protobuf.enum_id("tutorial.Person.PhoneType", "WORK") == 2)
    assert(protobuf.check("tutorial.Person") == true and protobuf.check("tutorial.Nobody") == false)
    assert(protobuf.decode("tutorial.Person.PhoneNumber", "").type == "HOME")
    person = { name = "Alice", id = 12345, email = "a@example.org", test = { 1, 2, 300 },
               phone = { { number = "1301234567" }, { number = "87654321", type = "WORK" } } }
    bytes = protobuf.encode("tutorial.Person", person)
  )lua");
  // The phones come after the scalars and the packed field, in the order they were started.
  const std::string bytes = text("hex(bytes)");
  // Phone one is 22, length 0C, then 0A 0A and ten digits, 12 bytes in all. Phone two is also 12
  // bytes long, 10 for `number` and 2 for `type`, but the text stops after its length because
  // those two fields may come in either order.
  const std::string phones =
      "22 0C 0A 0A 31 33 30 31 32 33 34 35 36 37 22 0C ";
  EXPECT_NE(bytes.find(phones), std::string::npos) << bytes;
  // If the packed field were missing, the right-hand `find` would give npos, the largest value,
  // and this check would fail too.
  EXPECT_GT(bytes.find(phones), bytes.find("2A 04 01 02 AC 02")) << bytes;
  // Unlike a check on the hex text, this one holds for whatever order `pairs` gave the scalars.
  EXPECT_EQ(readBack(pool, "tutorial.Person", text("bytes")),
            R"(name: "Alice" id: 12345 email: "a@example.org" phone { number: "1301234567" } )"
            R"(phone { number: "87654321" type: WORK } test: 1 test: 2 test: 300)");

  // Defaults come through lookup and not as stored keys: phone 1 was sent without a type and reads
  // as HOME, but its type is nil after `extract`. The byte \255 fails because its top bit promises
  // another varint byte that is not there. The callback's length of 5 is 0A 01 78 for the name and
  // 10 01 for the id. Decode failures come back as false and a message, while encode failures are
  // raised, which is why only those go through `failure`.
  run(R"lua(
    local p = protobuf.decode("tutorial.Person", bytes)
    assert(p.name == "Alice" and p.id == 12345 and p.phone[2].type == "WORK" and p.phone[1].type == "HOME")
    assert(same(p.test, { 1, 2, 300 }))
    -- Nested messages are read when first touched; extract gives plain tables all the way down.
    local q = protobuf.decode("tutorial.AddressBook", protobuf.encode("tutorial.AddressBook", { person = { person } }))
    assert(getmetatable(q.person[1]) ~= nil)
    local plain = protobuf.extract(q)
    assert(getmetatable(plain.person[1]) == nil and plain.person[1].phone[1].number == "1301234567")
    assert(plain.person[1].phone[1].type == nil)   -- defaults are not fields
    -- A missing message reads as its defaults and takes no writes; a missing repeated field is {}.
    local k = protobuf.decode("tutorial.Kinds", "")
    assert(k.who.id == 0 and k.who.name == "" and same(k.many, {}) and k.answer == 42 and k.kind == "MOBILE")
    assert(not pcall(function() k.who.id = 1 end))
    local d = protobuf.default("tutorial.Kinds")
    assert(d.answer == 42 and d.b == false and rawget(d, "answer") == nil)

    -- Enums go by name: a number finds none.
    assert(failure(protobuf.encode, "tutorial.Person.PhoneNumber", { number = "1", type = 2 }):find("Write string error : 2", 1, true))
    -- A key that is no field is the error.
    assert(failure(protobuf.encode, "tutorial.Person", { name = "x", id = 1, nope = 1 }) == "nope")
    local ok, err = protobuf.decode("tutorial.Person", "\255")
    assert(ok == false and err == "decode context error" and protobuf.lasterror() == "decode context error")
    assert(select(2, protobuf.decode("tutorial.Nobody", "")) == "Proto not found")
    -- The result of a function given the bytes.
    assert(protobuf.encode("tutorial.Person", { name = "x", id = 1 }, function(ptr, len, extra)
      return type(ptr) == "userdata" and len == 5 and extra
    end, "extra") == "extra")

    -- descriptor.proto is in every env.
    local set = protobuf.decode("google.protobuf.FileDescriptorSet", readSet "addressbook")
    assert(set.file[1].name == "addressbook.proto" and set.file[1].message_type[1].name == "Person")
  )lua");
}

// A repeated field has its element's code plus 128: `many` holds integers, 128 + 1 = 129, and
// `names` holds strings, 128 + 5 = 133. An unknown field or type gives 0. `who` and `kind` bring
// their type name as a second result, while `i32` gives a single one.
TEST_F(ProtobufCTest, TypeCodesAndRegistration) {
  // The failing sets go to a new env, where `extra_alone` has nothing to resolve its import
  // against. They run before `extra` is registered there, and the later lookup of
  // `tutorial.Contact` shows that a refused set leaves the env able to take a good one. `keep`
  // holds the collector handle for `fresh` while the chunk runs.
  run(R"lua(
    local codes = { i32 = 1, s32 = 1, d = 2, f = 2, b = 3, kind = 4, s = 5, who = 6, f64 = 7, sf64 = 7, f32 = 8,
                    sf32 = 8, raw = 9, i64 = 10, s64 = 10, u32 = 11, u64 = 11, many = 129, names = 133, nothing = 0 }
    for field, code in pairs(codes) do
      assert(c._env_type(env, "tutorial.Kinds", field) == code, field)
    end
    assert(select(2, c._env_type(env, "tutorial.Kinds", "who")) == "tutorial.Person")
    assert(select(2, c._env_type(env, "tutorial.Kinds", "kind")) == "tutorial.Person.PhoneType")
    assert(select("#", c._env_type(env, "tutorial.Kinds", "i32")) == 1)
    assert(c._env_type(env, "tutorial.Person") == true and c._env_type(env, "tutorial.Person.PhoneType") == true)
    assert(c._env_type(env, "nothing.Here") == false and c._env_type(env, "nothing.Here", "x") == 0)
    assert(c._env_enum_id(env, "tutorial.Person.PhoneType", "HOME") == 1)
    assert(c._env_enum_id(env, "tutorial.Person.PhoneType", "NONE") == nil)

    -- Registering again skips what is there; failures raise and say why in the last error.
    c._env_register(env, readSet "addressbook")
    local fresh = c._env_new()
    local keep = c._gc(fresh)
    local cases = {
      { "\255\255", "register open google.protobuf.FileDescriptorSet fail" },
      { "", "register empty" },
      { readSet "extra_alone", "register dependency error" },
    }
    for _, case in ipairs(cases) do
      assert(failure(c._env_register, fresh, case[1]):find("register fail", 1, true))
      assert(c._last_error(fresh) == case[2], c._last_error(fresh))
    end
    c._env_register(fresh, readSet "extra")   -- with its import
    assert(c._env_type(fresh, "tutorial.Contact", "person") == 6)
    assert(failure(c._env_type, {}, "x"):find("Need a protobuf env", 1, true))
  )lua");
}

// The two `test` values are written with a sub-message and a string in between, yet share one
// packed field, 2A 03 01 AC 02. The parts are 3 bytes of id, 4 of name, 5 of `test` and 5 for each
// phone, which makes the 22 that `_wmessage_buffer` reports.
TEST_F(ProtobufCTest, TheWriterKeepsItsOrderAndItsRules) {
  // In the second writer `s64` is zigzag coded, so -2 becomes 3 (78 03), and 2^40 takes five empty
  // 7-bit groups, 80 each, then 2^5 = 20 hex. `_wmessage_int32` refuses a plain number: its value
  // has to be light userdata, so a five-byte message is read first to get one. The range cases sit
  // on the edge, as 2^64 is one past the largest unsigned value. The error cases share `k`, so it
  // is deleted only after the loop.
  run(R"lua(
    local w = c._wmessage_new(env, "tutorial.Person")
    c._wmessage_integer(w, "id", 12345)
    c._wmessage_integer(w, "test", 1)
    local phone = c._wmessage_message(w, "phone")
    c._wmessage_string(phone, "number", "7")
    c._wmessage_string(phone, "type", "HOME")      -- the default: not written
    c._wmessage_string(w, "name", "Al")
    c._wmessage_integer(w, "test", 300)
    c._wmessage_string(c._wmessage_message(w, "phone"), "number", "8")
    -- Scalars in call order, then the packed field, then the sub-messages in the order they started.
    assert(hex(c._wmessage_buffer_string(w)) == "10 B9 60 0A 02 41 6C 2A 03 01 AC 02 22 03 0A 01 37 22 03 0A 01 38",
           hex(c._wmessage_buffer_string(w)))
    local ptr, len = c._wmessage_buffer(w)
    assert(type(ptr) == "userdata" and len == 22)
    c._wmessage_delete(w)
    assert(failure(c._wmessage_buffer, w):find("Need a wmessage object", 1, true))

    local k = c._wmessage_new(env, "tutorial.Kinds")
    c._wmessage_int32(k, "f32", c._rmessage_int32(c._rmessage_new(env, "tutorial.Kinds", "\93\5\0\0\0"), "f32"))
    c._wmessage_int64(k, "f64", "\1\0\0\0\0\0\0\128")
    c._wmessage_int52(k, "s64", -2)
    c._wmessage_uint52(k, "u64", 2^40)
    c._wmessage_real(k, "f", 0.5)
    c._wmessage_integer(k, "answer", 42)   -- the declared default
    c._wmessage_integer(k, "b", 1)
    assert(hex(c._wmessage_buffer_string(k)) == "5D 05 00 00 00 49 01 00 00 00 00 00 00 80 78 03 88 01 80 80 80 80 80 20 25 00 00 00 3F 28 01",
           hex(c._wmessage_buffer_string(k)))

    local errors = {
      { function() c._wmessage_string(k, "kind", "NONE") end, "Write string error : NONE" },
      { function() c._wmessage_string(k, "nofield", "x") end, "Write string error : nofield" },
      { function() c._wmessage_int32(k, "f32", 5) end, "Need a lightuserdata for int32" },
      { function() c._wmessage_uint52(k, "u32", -1) end, "negative number : -1 passed to unsigned field" },
      { function() c._wmessage_uint52(k, "u64", 0/0) end, "integer out of range" },
      { function() c._wmessage_uint52(k, "u64", 2^64) end, "integer out of range" },
      { function() c._wmessage_int52(k, "s64", -2^63 * 2) end, "integer out of range" },
      { function() c._wmessage_int64(k, "f64", "short") end, "Need an 8-byte string or a lightuserdata for int64" },
      { function() c._wmessage_message(k, "i32") end, "Write message error : i32" },
      { function() c._pattern_new(env, "tutorial.Kinds", "@nothing %d") end, "create patten tutorial.Kinds" },
    }
    for _, e in ipairs(errors) do
      local message = failure(e[1])
      assert(message:find(e[2], 1, true), message)
    end
    c._wmessage_delete(k)
  )lua");
}

// The C reader counts occurrences from 0 and keeps each one, even for a single field: `i32` is
// sent as 5 and then 6, so its size is 2 and index 1 gives 6. A sub-message handle depends on the
// reader it came from: after `_rmessage_delete(r)`, `who` is refused as well, so a root must
// outlive the use of its children.
TEST_F(ProtobufCTest, ReadersGiveDefaultsForWhatIsMissing) {
  // In the input \154\1 is the two-byte tag of field 19 (26 + 1 * 128 = 154 = 19 * 8 + 2), sent
  // twice for `names`, and \66\3 opens `who` with three bytes, its name "x". The input "\8" is a
  // tag with its value cut off; it gives nil, the same answer as an unknown type name, instead of
  // raising.
  run(R"lua(
    local r = c._rmessage_new(env, "tutorial.Kinds", "\8\5\8\6\154\1\1a\154\1\1b\66\3\10\1x")
    assert(c._rmessage_size(r, "i32") == 2 and c._rmessage_size(r, "names") == 2 and c._rmessage_size(r, "d") == 0)
    assert(c._rmessage_integer(r, "i32", 1) == 6 and c._rmessage_string(r, "names", 1) == "b")
    assert(c._rmessage_integer(r, "answer") == 42 and c._rmessage_string(r, "kind") == "MOBILE")
    assert(c._rmessage_real(r, "d") == 0 and c._rmessage_string(r, "s") == "" and c._rmessage_int52(r, "i64") == 0)
    assert(c._rmessage_int64(r, "f64") == string.rep("\0", 8) and type(c._rmessage_int32(r, "f32")) == "userdata")
    local who = c._rmessage_message(r, "who")
    assert(c._rmessage_string(who, "name") == "x" and c._rmessage_integer(who, "id") == 0)
    local none = c._rmessage_message(r, "who", 3)   -- no such occurrence: a default instance
    assert(c._rmessage_string(none, "name") == "")
    assert(c._rmessage_new(env, "tutorial.Kinds", "\8") == nil and c._rmessage_new(env, "nothing.Here", "") == nil)
    c._add_rmessage(envGc, r)
    c._rmessage_delete(r)
    assert(failure(c._rmessage_integer, who, "id"):find("Need a rmessage object", 1, true))
  )lua");
}

// `_decode` fills the caller's table itself. For a sub-message it calls `mkmsg` with the type name
// and the raw bytes and stores what that returns, so decoding the inner level is left to the
// callback.
TEST_F(ProtobufCTest, TheCallbackDecoderSetsAndAppends) {
  // `many` arrives as two separate tags of field 18, not packed, and still becomes { 2, 3 }.
  // \37\0\0\192\63 is field 4 with the little-endian float 3FC00000, which is 1.5. The trailing
  // field 127 (122 + 7 * 128 = 1018 = 127 * 8 + 2) does not make the call fail. The second decode
  // reuses `t`, so `kind` still being WORK shows that number 99 wrote nothing. In the last input
  // 10 is field 1 with a length, while `i32` is a varint.
  run(R"lua(
    local made = {}
    local function mkmsg(typename, bytes) made[#made + 1] = typename return { typename, bytes } end
    local t = {}
    local bytes = "\8\7" .. "\48\2" .. "\66\2\16\1" .. "\73\1\0\0\0\0\0\0\0" .. "\93\2\0\0\0" ..
                  "\144\1\2\144\1\3" .. "\37\0\0\192\63" .. "\250\7\1x"
    assert(c._decode(env, mkmsg, t, "tutorial.Kinds", bytes))
    assert(t.i32 == 7 and t.kind == "WORK" and t.f == 1.5, show(t))
    assert(same(t.many, { 2, 3 }) and same(t.who, { "tutorial.Person", "\16\1" }) and made[1] == "tutorial.Person")
    assert(t.f64 == "\1\0\0\0\0\0\0\0" and type(t.f32) == "userdata")
    -- An unknown enum number gives nothing.
    assert(c._decode(env, mkmsg, t, "tutorial.Kinds", "\48\99") and t.kind == "WORK")
    assert(c._decode(env, mkmsg, {}, "tutorial.Nothing", "") == false and c._last_error(env) == "Proto not found")
    assert(c._decode(env, mkmsg, {}, "tutorial.Kinds", "\8") == false and c._last_error(env) == "decode context error")
    assert(c._decode(env, mkmsg, {}, "tutorial.Kinds", "\10\1\1") == false)   -- a wire type the field cannot have
  )lua");
}

// A pattern string is the type name and then the fields, and values pass in that order both ways.
// Sub-messages go in already encoded and come out as a pointer and a length for `decode`; `bytes`
// must stay referenced until then, since the pointer leads into it. An enum comes as its number
// here: a missing `kind` unpacks as 0, where the table decoder gives the name MOBILE.
TEST_F(ProtobufCTest, PatternsPackAndUnpackAFixedListOfFields) {
  // "\10\9" announces nine bytes of name and then ends, so `unpack` returns no values at all,
  // which `select("#")` can tell from a nil. 2^53 survives the round trip exactly because a Lua
  // number is a double and holds it without loss.
  run(R"lua(
    local bytes = protobuf.pack("tutorial.Person name id phone test", "Bob", 7, { protobuf.encode("tutorial.Person.PhoneNumber", { number = "1" }) }, { 4, 5 })
    local p = protobuf.decode("tutorial.Person", bytes)
    assert(p.name == "Bob" and p.id == 7 and p.phone[1].number == "1" and same(p.test, { 4, 5 }))
    local name, id, phones, tests = protobuf.unpack("tutorial.Person name id phone test", bytes)
    assert(name == "Bob" and id == 7 and same(tests, { 4, 5 }) and #phones == 1)
    -- A message comes as where it lies in the bytes.
    local phone = protobuf.decode("tutorial.Person.PhoneNumber", phones[1][1], phones[1][2])
    assert(phone.number == "1")
    -- Missing fields unpack as their defaults; bytes that are no message unpack as nothing.
    local email, kind = protobuf.unpack("tutorial.Kinds s kind", "")
    assert(email == "" and kind == 0)
    assert(select("#", protobuf.unpack("tutorial.Person name", "\10\9")) == 0)
    -- Unsigned fields take what fits in 64 bits and nothing negative.
    assert(select(2, protobuf.unpack("tutorial.Kinds u32 u64", protobuf.pack("tutorial.Kinds u32 u64", 7, 2^53))) == 2^53)
    assert(failure(protobuf.pack, "tutorial.Kinds u64", -1):find("negative number : -1 passed to unsigned field", 1, true))
    assert(failure(protobuf.pack, "tutorial.Kinds u64", 2^64):find("integer out of range", 1, true))
  )lua");
}

// Decoded content is not compared here. Broken bytes may be refused or read, but `decode` must
// return rather than raise. `extract` runs under `pcall` because nested messages are read only
// then and may turn out broken.
TEST_F(ProtobufCTest, OutsideInputFailsCleanly) {
  // `good` starts with a tag and a one-byte length for its 17-byte person, so `cut:sub(3)` is the
  // Person body the pattern expects, or empty for the shortest cuts. The cuts run from no bytes to
  // one less than the whole. In the last input 128 128 128 128 8 is the length 8 * 2^28 = 2^31,
  // with just four bytes behind it.
  run(R"lua(
    local good = protobuf.encode("tutorial.AddressBook", { person = { { name = "n", id = 3, test = { 1, 300 },
                                                                  phone = { { number = "5", type = "WORK" } } } } })
    local pattern = c._pattern_new(env, "tutorial.Person", "@name %s test %D phone %m")
    for n = 0, #good - 1 do
      local cut = good:sub(1, n)
      local ok, t = pcall(protobuf.decode, "tutorial.AddressBook", cut)
      assert(ok, t)
      if t then pcall(protobuf.extract, t) end
      local r = c._rmessage_new(env, "tutorial.AddressBook", cut)
      if r then c._rmessage_delete(r) end
      c._pattern_unpack(pattern, "sDM", 3, cut:sub(3))
    end
    math.randomseed(5)
    for _ = 1, 2000 do
      local bytes = {}
      for i = 1, math.random(1, 24) do bytes[i] = string.char(math.random(0, 255)) end
      local s = table.concat(bytes)
      local t = protobuf.decode("tutorial.Kinds", s)
      if t then pcall(protobuf.extract, t) end
      c._pattern_unpack(pattern, "sDM", 3, s)
    end
    -- A length of 2^31 on a ten-byte input is refused at once.
    assert(protobuf.decode("tutorial.Person", "\10\128\128\128\128\8abcd") == false)
  )lua");
}

}  // namespace
}  // namespace scripttest
