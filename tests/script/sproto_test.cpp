// sproto.core and the schema compiler: the wire format, 0-pack, schemas, protocols, errors.
#include "script/modules/sproto_types.h"
#include "tests/script/module_fixture.h"

namespace scripttest {
namespace {

// State is shared through Lua globals: the constructor sets core, parser, schema, the handles
// Person, Data and Node, and roundTrip, and the later run, text and errorOf calls of a test read
// them by those names. gtest builds a new fixture for each test, so this setup runs again every
// time.
class SprotoTest : public ModuleTest {
 protected:
  SprotoTest() {
    // Names here are left without local so that later chunks can see them. The schema covers the
    // special cases: integer(2) is stored multiplied by 100, *Phone(number) is an array keyed by a
    // field, *Pair() is a plain key-to-value map, and tag 40000 forces a wide gap. roundTrip also
    // insists that decode consumes exactly what encode wrote, and that pack and unpack return the
    // same bytes with zeros up to the next multiple of eight, so 17 bytes come back as 24.
    run(R"lua(
      core = require "sproto.core"
      parser = require "sprotoparser"
      schema = core.newproto(parser.parse([[
        # The people of the examples.
        .Person {
          name 0 : string
          age 1 : integer
          marital 2 : boolean
          children 3 : *Person
          .Phone { number 0 : string  kind 1 : integer }
          phones 4 : *Phone(number)
          height 5 : integer(2)
          raw 6 : binary
        }
        .Data {
          numbers 0 : *integer
          bools 1 : *boolean
          number 2 : integer
          bignumber 3 : integer
          double 4 : double
          doubles 5 : *double
          fpn 6 : integer(2)
          names 7 : *string
          dict 8 : *Pair()
          people 9 : *Person
          owner 10 : Person
          far 40000 : integer
        }
        .Pair { key 0 : string  value 1 : integer }
        .Node { value 0 : integer  next 1 : Node }
        login 1 { request { user 0 : string } response { ok 0 : boolean } }
        logout 2 { request Person response nil }
        ping 3 {}
      ]], "people.sproto"))
      assert(schema)
      Person, Data, Node = core.querytype(schema, "Person"), core.querytype(schema, "Data"), core.querytype(schema, "Node")
      function roundTrip(st, value)
        local bytes = core.encode(st, value)
        local back, used = core.decode(st, bytes)
        assert(used == #bytes, "consumed " .. used .. " of " .. #bytes)
        local unpacked = core.unpack(core.pack(bytes))
        assert(#unpacked % 8 == 0 and unpacked == bytes .. string.rep("\0", #unpacked - #bytes) and #unpacked - #bytes < 8)
        return back, bytes
      end
    )lua");
  }
};

// A struct starts with a 16-bit little-endian slot count, then its slots, then the data that did
// not fit in them. An even, non-zero slot holds (value + 1) * 2: age 13 gives 28, or 1C 00, and
// false gives 02 00. A zero slot sends the reader to the next data chunk, which opens with a
// 32-bit length, as Alice's 05 00 00 00 does. An odd slot skips tags.
TEST_F(SprotoTest, EncodesThePublishedVectors) {
  struct Case {
    const char* code;  // a Lua expression giving the bytes
    const char* hex;
  };
  // Skipping n tags is written (n - 1) * 2 + 1. fpn has tag 6, so 0B 00 skips six, and 1.82
  // becomes 182, stored as 366, or 6E 01. For tag 40000, FF FF skips 32768 and 7F 38 skips the
  // other 7232. In packed form each word of eight bytes gets a mask byte with one bit per non-zero
  // byte: 51 sets bits 0, 4 and 6. FF is followed by the number of raw words less one, so 30 bytes
  // give FF 03 and two zeros of padding.
  const Case cases[] = {
      {"core.encode(Person, { name = 'Alice', age = 13, marital = false })",
       "03 00 00 00 1C 00 02 00 05 00 00 00 41 6C 69 63 65"},
      {"core.pack(core.encode(Person, { name = 'Alice', age = 13, marital = false }))",
       "51 03 1C 02 F1 05 41 6C 69 63 01 65"},
      {"core.encode(Data, { number = 100000, bignumber = -10000000000 })",
       "03 00 03 00 00 00 00 00 04 00 00 00 A0 86 01 00 08 00 00 00 00 1C F4 AB FD FF FF FF"},
      {"core.encode(Data, { fpn = 1.82 })", "02 00 0B 00 6E 01"},
      {"core.encode(Data, { bools = { false, true, false } })", "02 00 01 00 00 00 03 00 00 00 00 01 00"},
      {"core.pack('\\8\\0\\0\\0\\3\\0\\2\\0\\25\\0\\0\\0\\170\\1\\0\\0')", "51 08 03 02 31 19 AA 01"},
      {"core.pack(string.rep('\\138', 30))", "FF 03 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 8A 00 00"},
      {"parser.parse '.foo { a 0 : integer }'",
       "01 00 00 00 28 00 00 00 24 00 00 00 02 00 00 00 00 00 03 00 00 00 66 6F 6F 13 00 00 00 0F 00 00 00 04 00 00 00 02 00 01 00 02 00 01 00 00 00 61"},
      {"core.encode(core.querytype(core.newproto(parser.parse '.foo { a 0 : integer }'), 'foo'), { a = 1 })", "01 00 04 00"},
      // An integer array with one 64-bit element takes 8 bytes for every element.
      {"core.encode(Data, { numbers = { 1, -1, 2^40 } })",
       "01 00 00 00 19 00 00 00 08 01 00 00 00 00 00 00 00 FF FF FF FF FF FF FF FF 00 00 00 00 00 01 00 00"},
      {"core.encode(Data, { numbers = {}, names = { 'a', '' } })",
       "03 00 00 00 0B 00 00 00 00 00 00 00 09 00 00 00 01 00 00 00 61 00 00 00 00"},
      // A gap wider than one skip slot takes several.
      {"core.encode(Data, { far = 1 })", "03 00 FF FF 7F 38 04 00"},
  };
  // The whole dump is compared as text, so expected strings need upper-case pairs with single
  // spaces. A failure prints the Lua expression.
  for (const Case& c : cases) EXPECT_EQ(text(std::string("hex(") + c.code + ")"), c.hex) << c.code;
}

// Most checks go through roundTrip, so they cover the 0-pack as well as the encoder and decoder.
// Strings with zero bytes inside are there to show that lengths, not terminators, end a string.
TEST_F(SprotoTest, EveryKindOfFieldRoundTrips) {
  // LuaHost.Int64(1, 0) has 1 as its high word, hence the 2^32 put in its place before comparing.
  // An fpn of 0.005 scales to 0.5, rounds to 1 and returns as 0.01. The age-only struct takes 6
  // bytes: the count, a one-tag skip and the slot for 5. In the pointer case, byte 66 is the
  // protobuf key for field 8, length-delimited (8 * 8 + 2), and the one-byte length works because
  // inner has 12 bytes, fewer than 128. Packing those 12 bytes pads them to 16.
  run(R"lua(
    local value = {
      numbers = { 0, -1, 32767, 2^31, -2^40, LuaHost.Int64(1, 0) }, bools = { true, false }, number = -3,
      bignumber = 2^53, double = -0.125, doubles = { 1.5, 1e300 }, fpn = -2.5, names = { "x", "", "\0y" },
      dict = { one = 1, two = 2 },
      people = { { name = "A", children = { { name = "B" } } }, { age = 70000 } },
      owner = { name = "O", phones = { { number = "555", kind = 1 }, { number = "777" } }, height = 1.75, raw = "\0\255" },
    }
    local back = roundTrip(Data, value)
    -- Int64 values come back as numbers; keyed arrays come back keyed.
    value.numbers[6] = 2^32
    value.owner.phones = { ["555"] = value.owner.phones[1], ["777"] = value.owner.phones[2] }
    assert(same(back, value), show(back))
    assert(back.owner.phones["555"].kind == 1 and back.owner.phones["777"].number == "777")
    -- Fractions of plain integers are cut; fixed-point ones are rounded to their decimals.
    assert(roundTrip(Data, { number = 2.9, fpn = 0.004 }).number == 2)
    assert(roundTrip(Data, { fpn = 0.005 }).fpn == 0.01)
    assert(roundTrip(Data, { number = "42" }).number == 42)

    -- An array stops at its first nil; a struct with nothing set is two bytes.
    assert(#roundTrip(Data, { numbers = { 1, 2, nil, 4 } }).numbers == 2)
    assert(core.encode(Person, {}) == "\0\0")
    -- Decoding fills a table given to it and says how many bytes the struct took: what follows is left.
    local into = { kept = true }
    local t, used = core.decode(Person, core.encode(Person, { age = 5 }) .. "trailing", into)
    assert(t == into and t.kept and t.age == 5 and used == 6)
    -- A newer schema's fields are skipped by an older one.
    local old = core.querytype(core.newproto(parser.parse ".Person { age 1 : integer }"), "Person")
    assert(same(core.decode(old, core.encode(Person, { name = "n", age = 9, children = { {} } })), { age = 9 }))
    -- Bytes may come as a pointer and a size: here, where protobuf.c's pattern reader finds a
    -- message field inside a buffer of its own.
    local c = require "protobuf.c"
    local env = c._env_new()
    local keep = c._gc(env)
    c._env_register(env, readSet "addressbook")
    local inner = core.encode(Person, { age = 6, name = "in" })
    local outer = "\66" .. string.char(#inner) .. inner
    local pattern = c._pattern_new(env, "tutorial.Kinds", "@who %m")
    local slice = c._pattern_unpack(pattern, "m", 1, outer)
    assert(type(slice[1]) == "userdata" and slice[2] == #inner)
    local t2, used2 = core.decode(Person, slice[1], slice[2])
    assert(t2.age == 6 and t2.name == "in" and used2 == #inner)
    assert(core.unpack(core.pack(slice[1], slice[2])) == inner .. string.rep("\0", (8 - #inner % 8) % 8))
    assert(core.unpack(core.pack("\1\2\3")) == "\1\2\3\0\0\0\0\0")
  )lua");
}

// protocol looks up both ways: a name gives the tag first, a tag gives the name first, and the
// request and response types follow. NULL and nil must stay distinct, because they separate a
// declared response without a body from no response at all.
TEST_F(SprotoTest, ProtocolsDefaultsAndSharedSchemas) {
  // Type handles belong to their schema: deleting b leaves ta usable because ta came from a, and
  // deleting a makes ta fail even though the script still holds it. Defaults mark arrays with
  // __array, holding either the element's zero value or its type name, while a single struct is
  // marked with __type.
  run(R"lua(
    local tag, req, resp = core.protocol(schema, "login")
    assert(tag == 1 and req == core.querytype(schema, "login.request") and resp == core.querytype(schema, "login.response"))
    local name, req2, resp2 = core.protocol(schema, 2)
    assert(name == "logout" and req2 == Person and type(resp2) == "userdata")
    -- `response nil` is a NULL handle; no response at all is nil.
    assert(tostring(resp2) == "userdata: NULL", tostring(resp2))
    assert(select(3, core.protocol(schema, "ping")) == nil and select(2, core.protocol(schema, "ping")) == nil)
    assert(core.protocol(schema, "nothing") == nil and core.protocol(schema, 99) == nil)
    assert(core.encode(resp2, nil) == "" and core.decode(resp2, "") == nil)

    assert(same(core.default(Person), {
      name = "", age = 0, marital = false, children = { __array = "Person" }, phones = { __array = "Person.Phone" },
      height = 0, raw = "" }))
    local d = core.default(Data)
    assert(same(d.numbers, { __array = 0 }) and same(d.bools, { __array = false }) and same(d.owner, { __type = "Person" }))
    assert(d.double == 0 and same(d.dict, { __array = "Pair" }))

    -- A saved schema is the same schema wherever it is loaded.
    core.saveproto(schema, 3)
    assert(core.loadproto(3) == schema)
    assert(failure(core.loadproto, 16):find("Invalid global slot index", 1, true))

    -- The same schema text makes independent schemas each time.
    local bin = parser.parse ".T { x 0 : integer }"
    local a, b = core.newproto(bin), core.newproto(bin)
    assert(a ~= b)
    local ta = core.querytype(a, "T")
    core.deleteproto(b)
    assert(core.decode(ta, core.encode(ta, { x = 1 })).x == 1)
    assert(failure(core.querytype, b, "T"):find("Need a sproto object", 1, true))
    assert(failure(core.deleteproto, b):find("Need a sproto object", 1, true))
    core.deleteproto(a)
    assert(failure(core.encode, ta, { x = 1 }):find("Need a sproto_type object", 1, true))
    assert(core.newproto("not a schema") == nil and core.newproto("") == nil)
  )lua");
}

// The table covers mistakes that a script can make with a valid schema or a bad byte string. The
// patched binaries after it need replacements of equal length, since the length prefixes around
// them are not rewritten. Their slots follow the usual rule: \12\0 is (5 + 1) * 2 for tag 5, and
// changing \6\0 to \4\0 moves the type index from 2 to 1. patch insists on a single match so that
// it cannot change some other slot.
TEST_F(SprotoTest, RaisesTheErrorOfEachMistake) {
  struct Case {
    const char* code;
    const char* message;
  };
  // 2^63 is one more than the largest int64. 2^62 would fit, but height is scaled by 100 first and
  // then does not. The cdata product wraps to -2^63 + 1024 in 64-bit arithmetic, which is also too
  // large to scale. Among the truncated inputs, a lone \1 is half a slot count, \5\0\0\0ab
  // promises five bytes and has two, \255\0 promises a full word of eight, and mask \3 asks for
  // two bytes where one follows.
  const Case cases[] = {
      {"core.encode(Person, { age = 'x' })", "Person.age is not an integer (Is a string)"},
      {"core.encode(Data, { numbers = { 1, true } })", "Data.numbers[2] is not an integer (Is a boolean)"},
      // Numbers no int64 holds, also once a fixed-point value is scaled.
      {"core.encode(Person, { age = 2^63 })", "Person.age is not an integer (Is a number)"},
      {"core.encode(Data, { numbers = { 0/0 } })", "Data.numbers[1] is not an integer (Is a number)"},
      {"core.encode(Person, { height = 2^62 })", "Person.height is not an integer (Is a number)"},
      {"core.encode(Person, { height = 9007199254740993LL * 1024 })", "Person.height is not an integer (Is a cdata)"},
      {"core.encode(Person, { marital = 1 })", "Person.marital is not a boolean (Is a number)"},
      {"core.encode(Data, { bools = { 1 } })", "Data.bools[1] is not a boolean (Is a number)"},
      {"core.encode(Person, { name = 5 })", "Person.name is not a string (Is a number)"},
      {"core.encode(Data, { names = { 'a', {} } })", "Data.names[2] is not a string (Is a table)"},
      {"core.encode(Data, { double = 'x' })", "Data.double is not a number (Is a string)"},
      {"core.encode(Data, { owner = 5 })", "Data.owner should be a table or an userdata with metamethods (Is a number)"},
      {"core.encode(Data, { people = 'x' })", "Data.people should be a table or an userdata with metamethods (Is a string)"},
      {"local t = {} t.next = t core.encode(Node, t)", "The table is too deep"},
      {"core.encode(Person, { raw = string.rep('x', 16777217) })", "object is too large (>16777216)"},
      {"core.decode(Person, '\\1')", "decode error"},
      {"core.decode(Person, '\\1\\0\\0\\0\\5\\0\\0\\0ab')", "decode error"},
      {"core.unpack('\\255\\0\\1\\2')", "Invalid unpack stream"},
      {"core.unpack('\\3\\1')", "Invalid unpack stream"},
      {"core.deleteproto(5)", "Need a sproto object"},
      {"core.encode({}, {})", "Need a sproto_type object"},
  };
  // Only a part of the error text is matched, so a position or other text around the message does
  // not matter.
  for (const Case& c : cases) {
    const std::string message = errorOf(c.code);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.code << "\n  gives: " << message;
  }

  // Keys and maps that do not fit their elements, as only a hand-made binary can say: the
  // compiler's output with one slot changed.
  run(R"lua(
    local function patch(bin, from, to)
      local i = bin:find(from, 1, true)
      assert(i and not bin:find(from, i + 1, true))
      return bin:sub(1, i - 1) .. to .. bin:sub(i + #from)
    end
    -- list's key slot (tag 0, after its tag and array slots) says tag 5.
    local bin = patch(parser.parse ".One { only 0 : integer } .H { list 0 : *One(only) }", "\2\0\4\0\2\0", "\2\0\4\0\12\0")
    local h = core.querytype(core.newproto(bin), "H")
    assert(failure(core.encode, h, { list = { { only = 1 } } }):find("Can't find main index (tag=5) in [list]", 1, true))
    -- m's element type (index 2, P) becomes One (index 1), which has no value field.
    bin = patch(parser.parse ".P { k 0 : string  v 1 : integer } .One { only 0 : integer } .H { m 0 : *P() }",
                "\6\0\2\0\4\0\2\0\4\0", "\4\0\2\0\4\0\2\0\4\0")
    h = core.querytype(core.newproto(bin), "H")
    assert(failure(core.encode, h, { m = { a = 1 } }):find("Can't find value field in [m]", 1, true))
  )lua");
}

TEST_F(SprotoTest, TheCompilerReportsMistakesInTheSchemaText) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {".A { a 0 : integer }\n.B { b 0 integer }", "syntax error at [bad.sproto] line (2)"},
      {"# one\n\n.A { a 0 : integer", "syntax error at [bad.sproto] line (3)"},
      {".A { a 0 : integer  a 1 : string }", "redefine a in type A"},
      {".A { a 0 : integer  b 0 : string }", "redefine tag 0 in type A"},
      {".A { a 0 : Missing }", "Undefined type Missing in type A"},
      {"p 1 {} q 1 {}", "redefined protocol tag 1 at q"},
      {".A { a 0 : *B() } .B { x 0 : integer }", "Invalid map definition: a in type A"},
      {".A { a 0 : B() } .B { x 0 : integer  y 1 : integer }", "Invalid map definition: a in type A"},
  };
  // The schema travels inside a Lua long string, so it may hold newlines and quotes but not a
  // closing double bracket. Lua drops a newline directly after the opening brackets, so a case
  // starting with one would report its lines one too low.
  for (const Case& c : cases) {
    const std::string message = errorOf(std::string("parser.parse([[") + c.text + "]], 'bad.sproto')");
    EXPECT_NE(message.find(c.message), std::string::npos) << c.text << "\n  gives: " << message;
  }
  // Names are looked up from the innermost type outwards.
  run(R"lua(
    local s = core.newproto(parser.parse [[
      .Inner { x 0 : integer }
      .Outer { .Inner { y 0 : string }  near 0 : Inner  far 1 : Outer.Inner  top 2 : Inner }
    ]])
    local outer = core.querytype(s, "Outer")
    local back = core.decode(outer, core.encode(outer, { near = { y = "n" }, far = { y = "f" } }))
    assert(back.near.y == "n" and back.far.y == "f")
    assert(failure(core.encode, outer, { near = { y = 1 } }):find("Outer.Inner.y is not a string", 1, true))
  )lua");
}

// A cut input may still be valid, so each prefix has to either succeed or raise the module's own
// error; any other message fails the test. Where the packed form is shorter than good, the last
// rounds simply unpack it whole.
TEST_F(SprotoTest, OutsideInputFailsCleanly) {
  // The fixed seed repeats the same sequence within one Lua runtime. In the random loop the
  // results of decode and unpack are ignored, so surviving is the test, and newproto must return
  // nil rather than raise, as no pcall surrounds it. nest starts with a node of value 1 (slot 4)
  // and wraps it: skip tag 0, take tag 1 from the data, then a 32-bit length. Each level adds ten
  // bytes, so the 60th wrap writes 594 as 82, 2, 0, 0, and two length bytes are enough for 70
  // levels.
  run(R"lua(
    local good = core.encode(Data, { numbers = { 1, 2^40 }, names = { "a" }, dict = { k = 1 }, double = 1,
                                     people = { { name = "p", phones = { { number = "1" } } } }, owner = { age = 3 } })
    for n = 0, #good - 1 do
      local ok, err = pcall(core.decode, Data, good:sub(1, n))
      assert(ok or err:find("decode error", 1, true), err)
      local packed = core.pack(good):sub(1, n)
      ok, err = pcall(core.unpack, packed)
      assert(ok or err:find("Invalid unpack stream", 1, true), err)
    end
    math.randomseed(11)
    for _ = 1, 3000 do
      local bytes = {}
      for i = 1, math.random(1, 32) do bytes[i] = string.char(math.random(0, 255)) end
      local s = table.concat(bytes)
      pcall(core.decode, Data, s)
      pcall(core.unpack, s)
      local sp = core.newproto(s)
      if sp then core.deleteproto(sp) end
    end
    -- A data chunk claiming 2^31 bytes on a ten-byte input is refused at once.
    assert(failure(core.decode, Person, "\1\0\0\0\0\0\0\128ab"):find("decode error", 1, true))
    -- Structs nest 64 deep at most.
    local function nest(levels)
      local bytes = "\1\0\4\0"
      for _ = 1, levels do bytes = "\2\0\1\0\0\0" .. string.char(#bytes % 256, math.floor(#bytes / 256), 0, 0) .. bytes end
      return bytes
    end
    local t = core.decode(Node, nest(60))
    for _ = 1, 60 do t = t.next end
    assert(t.value == 1)
    assert(failure(core.decode, Node, nest(70)):find("decode error", 1, true))
  )lua");
}

}  // namespace
}  // namespace scripttest

namespace scripttest {
namespace {

// The shuffle and the byte-by-byte 0-pack give the same bytes both ways, for words of every density,
// runs cut at 256 words, and ends in the middle of a word.
TEST(SprotoPackEngines, GiveTheSameBytes) {
  using script::modules::Buffer;
  namespace sp = script::modules::sproto;
  std::uint32_t seed = 12345;
  // Unsigned arithmetic wraps at 2^32 by definition, so with the fixed seed each run and platform
  // tests the same inputs.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  // The first 20 rounds reach up to 2199 bytes, or 275 words, enough to go past a 256-word run.
  // The others stay below 90 bytes, where ends inside a word weigh more.
  for (int round = 0; round < 400; ++round) {
    std::string in(next() % (round < 20 ? 2200 : 90), '\0');
    // 0 leaves the input all zeros and 8 fills every byte, since next() % 8 is never above 7.
    const unsigned density = next() % 9;  // non-zero bytes in eight, on average
    // The added 1 keeps a chosen byte in 1 to 255, so it can never turn out zero.
    for (char& c : in)
      if (next() % 8 < density) c = static_cast<char>(1 + next() % 255);
    const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
    Buffer portable, shuffle;
    sp::pack(bytes, in.size(), portable, sp::PackEngine::Portable);
    sp::pack(bytes, in.size(), shuffle, sp::bestPackEngine());
    // ASSERT ends the test here because the steps below unpack only the portable bytes and rely on
    // both outputs being equal.
    ASSERT_EQ(portable.view(), shuffle.view()) << "round " << round;
    Buffer a, b;
    const auto* packed = reinterpret_cast<const unsigned char*>(portable.data());
    ASSERT_TRUE(sp::unpack(packed, portable.size(), a, sp::PackEngine::Portable));
    ASSERT_TRUE(sp::unpack(packed, portable.size(), b, sp::bestPackEngine()));
    ASSERT_EQ(a.view(), b.view()) << "round " << round;
    ASSERT_EQ(a.size() % 8, 0u);
    // Unpacking yields whole words, so 13 bytes come back as 16 and only the first in.size() bytes
    // are compared.
    ASSERT_EQ(a.view().substr(0, in.size()), in) << "round " << round;
    // Cut short, both refuse alike.
    if (portable.size() > 1) {
      Buffer c, d;
      // The results only have to agree; neither has to be false. Two zero words pack to two zero
      // mask bytes, and dropping one leaves a valid stream for a single word.
      EXPECT_EQ(sp::unpack(packed, portable.size() - 1, c, sp::PackEngine::Portable),
                sp::unpack(packed, portable.size() - 1, d, sp::bestPackEngine()));
    }
  }
}

}  // namespace
}  // namespace scripttest
