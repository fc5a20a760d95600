// pb: protobuf messages as Lua tables over descriptor sets loaded at run time.
#include "tests/script/module_fixture.h"

namespace scripttest {
namespace {

// Exercises the pb module from Lua: encoding and decoding, error messages, options, hooks, type
// queries, state swapping and malformed input. Most checks are Lua assertions inside run chunks.
// Bytes are also compared with fixed hex strings, and in one test with what libprotobuf reads from
// them. The constructor loads three descriptor sets that the tests name types from. Options, hooks
// and globals set in one chunk stay in force for later chunks of the same test, so the order of
// statements matters and tests switch options back before moving on.
class PbTest : public ModuleTest {
 protected:
  // The base constructor has already defined loadSet, which raises an error naming the set if
  // pb.load refuses it.
  PbTest() { run("loadSet 'vectors' loadSet 'kinds' loadSet 'legacy'"); }
};

// Each vector is checked twice: the encoder must give the expected hex, and decoding then encoding
// again must give the same hex.
TEST_F(PbTest, EncodesAndDecodesTheKnownVectors) {
  // The type and value are pasted into Lua source as text, so a value must be a valid Lua
  // expression and a type must fit between single quotes.
  struct Case {
    const char* type;
    const char* value;  // Lua
    const char* hex;
    // Lua gives table keys no fixed order, so the Person case, whose messages hold several keys,
    // uses encode_order to get one predictable byte string: its fields come as 1, 2, 4 (tags 0A,
    // 10, 22). The other cases have at most one key per message and do not depend on order.
    const char* option = "no_encode_order";
  };
  // A tag is the field number times 8 plus the wire type. intList is field 1 and packed: 1 * 8 + 2
  // = 0A, then length 03 and the three values. unpacked is field 2 with plain varints: 2 * 8 + 0 =
  // 10, repeated before each value.
  const Case cases[] = {
      {"TestList", "{ intList = {1, 2, 3} }", "0A 03 01 02 03"},
      {"TestList", "{ unpacked = {1, 2, 3} }", "10 01 10 02 10 03"},
      {"MessageB", "{ messageValue = { {} } }", "0A 00"},
      {"MessageB", "{ messageValue = { { intValue = 1 } } }", "0A 02 08 01"},
      {".Person",
       "{ name = 'ilse', age = 18, contacts = { { name = 'alice', phonenumber = 12312341234 },"
       " { name = 'bob', phonenumber = 45645674567 } } }",
       "0A 04 69 6C 73 65 10 12 22 0D 0A 05 61 6C 69 63 65 10 F2 D5 FD EE 2D 22 0C 0A 03 62 6F 62 10 C7 F0 C6 85 AA 01",
       "encode_order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.value);
    run(std::string("pb.option '") + c.option + "'");
    // bytes is left global on purpose, since the two checks below run as separate chunks.
    run(std::string("value, bytes = ") + c.value + ", pb.encode('" + c.type + "', " + c.value + ")");
    EXPECT_EQ(text("hex(bytes)"), c.hex);
    // What decodes is what was encoded (proto3 fills in what was left out, so compare both ways
    // through the encoder).
    EXPECT_EQ(text(std::string("hex(pb.encode('") + c.type + "', pb.decode('" + c.type + "', bytes)))"), c.hex);
  }
  // Puts back the setting that the last case changed, before the chunks below.
  run("pb.option 'no_encode_order'");

  // Encoding into a buffer appends to it and returns the buffer.
  run(R"lua(
    local buffer = require "pb.buffer"
    local b = buffer.new("\255")
    assert(pb.encode("Test", { value = 1 }, b) == b)
    assert(b:tohex() == "FF 08 01" and #b == 3, b:tohex())
    assert(pb.decode("Test", buffer.new(b:result(2))).value == 1)
  )lua");

  // A map entry without its value (or without anything) reads as the zero of each.
  run(R"lua(
    assert(same(pb.decode("MapTest", "\10\4\3\10\1\1").map, { ["\1"] = 0 }))
    assert(same(pb.decode("MapTest", "\10\0").map, { [""] = 0 }))
  )lua");

  // fromhex skips the spaces between digits. Positions work as in string.sub: they start at 1, a
  // negative one counts from the end, and the range given to pb.result includes both ends.
  run(R"lua(
    assert(pb.fromhex "01 23 456789ABCDEF" == "\1\35\69\103\137\171\205\239")
    assert(pb.tohex("\1\2\3", 2) == "02 03" and pb.tohex("\1\2\3", -1) == "03" and pb.tohex("") == "")
    assert(pb.result("abcdef", 2, 3) == "bc")
  )lua");
}

// Each case runs a small piece of Lua that must fail, and looks for the expected text within the
// message it raises.
TEST_F(PbTest, RaisesTheErrorOfEachMistake) {
  struct Case {
    const char* code;  // the body of a function
    // Only a part of the message has to match, so any prefix such as a chunk name and line does
    // not matter.
    const char* message;
  };
  // Backslashes are doubled so that the escapes reach Lua and become bytes there. Offsets start at
  // 1 and point at what could not be read: in '\10\10abc' the tag is byte 1, the length 10 is byte
  // 2, and the data that is too short starts at 3. In the nested case the inner length 5 is byte 9
  // of the whole input, so the offset is 10. 2^63 is one more than the largest signed 64-bit
  // integer, hence no integer representation.
  const Case cases[] = {
      {"pb.encode('Foo', {})", "type 'Foo' does not exists"},
      {"pb.decode('.nowhere.Foo', '')", "type '.nowhere.Foo' does not exists"},
      {"pb.encode('Person', { name = true })", "string expected for field 'name', got boolean"},
      {"pb.encode('Person', { age = 'old' })", "number/'#number' expected for field 'age', got string"},
      {"pb.encode('Shape', { packs = true })", "table expected at field 'packs', got boolean"},
      {"pb.encode('Person', { contacts = { 5 } })", "table expected at field 'contacts', got number"},
      {"pb.encode('Shape', { color = true })", "number/string expected at enum field 'color', got boolean"},
      {"pb.encode('Shape', { color = 'foo' })", "can not encode unknown enum 'foo' at field 'color'"},
      {"pb.encode('kinds.Scalars', { b = 1 })", "boolean expected for field 'b', got number"},
      {"pb.encode('kinds.Scalars', { i64 = 2^63 })", "number has no integer representation"},
      {"pb.encode('kinds.Scalars', { i64 = -2^64 })", "number has no integer representation"},
      {"pb.encode('kinds.Scalars', { i64 = '#12x' })", "number/'#number' expected for field 'i64', got string"},
      {"pb.decode('Person', '\\8\\1')", "type mismatch for field 'name' at offset 2, bytes expected for type string, got varint"},
      {"pb.decode('Person', '\\16\\255')", "invalid varint value at offset 2"},
      {"pb.decode('Person', '\\10\\255')", "invalid bytes length: 0 (at offset 2)"},
      {"pb.decode('Person', '\\10\\10abc')", "unfinished bytes (len 10 at offset 3)"},
      {"pb.decode('kinds.Scalars', '\\21\\1\\2')", "invalid 32bit value at offset 2"},
      // Offsets count in the whole input, also inside nested messages.
      {"pb.decode('Person', '\\34\\3\\10\\1a\\34\\2\\10\\5')", "unfinished bytes (len 5 at offset 10)"},
      {"pb.defaults('Nothing')", "type not found"},
      {"pb.option('no_such_option')", "invalid option 'no_such_option'"},
  };
  for (const Case& c : cases) {
    // The whole message is kept so that a mismatch can show what was raised instead.
    const std::string message = errorOf(c.code);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.code << "\n  gives: " << message;
  }
}

// One message that touches many field kinds is encoded in Lua, read by libprotobuf, and then
// decoded again in Lua. A mistake made the same way in pb's encoder and decoder would cancel out
// in a Lua round trip, but not in libprotobuf's reading.
TEST_F(PbTest, EveryKindOfFieldRoundTripsAndReadsBackInLibprotobuf) {
  Pool pool;
  // This is the same descriptor set that the constructor loaded into pb, so both sides work from
  // one schema.
  loadPool(pool, "kinds");
  // The numbers sit at the edges of their types. -9007199254740993 is one beyond what a double can
  // hold exactly, so it is given as a "#" string. LuaHost.Int64(-2147483648, 0) puts the low bound
  // in the high word, which makes -9223372036854775808. The bag also holds an empty name, an empty
  // map key and a raw string with a zero byte.
  run(R"lua(
    bag = {
      items = { { id = 1, name = "sword", tags = { "sharp", "old" } }, { id = 2, name = "", tags = {} } },
      byId = { [7] = { id = 7, name = "seven" }, [-1] = { id = -1 } },
      labels = { a = "x", [""] = "empty key" },
      weights = { 0.5, -2.25 },
      deltas = { -1, 1, -1000000 },
      moods = { "HAPPY", "ANGRY", 1, 0 },
      word = "hello",
      scalars = {
        d = 1.5, f = 0.25, i32 = -7, i64 = "#-9007199254740993", u32 = 4294967295, u64 = "#0xFFFFFFFFFFFFFFFF",
        s32 = -2147483648, s64 = LuaHost.Int64(-2147483648, 0), f32 = 4000000000, f64 = 12345678901234567LL,
        sf32 = -5, sf64 = "#-5", b = true, s = "text", raw = "\0\1\255", mood = "ANGRY", maybe = 0,
      },
    }
    bytes = pb.encode("kinds.Bag", bag)
  )lua");
  const std::string bytes = text("bytes");
  // A failed parse returns an empty string, so every part below would then be reported as not
  // found.
  const std::string back = readBack(pool, "kinds.Bag", bytes);
  // Parts are searched for one by one, so the order in which map entries were written does not
  // matter. The second item shows only its id, because an empty proto3 string is not written. The
  // mood given as 1 reads as HAPPY here, while the Lua decoder below names the same number GLAD.
  for (const char* part :
       {R"(items { id: 1 name: "sword" tags: "sharp" tags: "old" } items { id: 2 })", "weights: 0.5 weights: -2.25",
        "deltas: -1 deltas: 1 deltas: -1000000", "moods: HAPPY moods: ANGRY moods: HAPPY moods: CALM", R"(word: "hello")",
        "d: 1.5 f: 0.25 i32: -7 i64: -9007199254740993 u32: 4294967295 u64: 18446744073709551615",
        "s32: -2147483648 s64: -9223372036854775808 f32: 4000000000 f64: 12345678901234567 sf32: -5 sf64: -5",
        R"(b: true s: "text" raw: "\000\001\377" mood: ANGRY maybe: 0)", R"(byId { key: 7 value { id: 7 name: "seven" } })",
        R"(labels { key: "" value: "empty key" })"})
    EXPECT_NE(back.find(part), std::string::npos) << part << "\n  in: " << back;

  // Back in Lua: the oneof's name tells which member came; 64-bit values as "#" strings beyond 32 bits.
  run(R"lua(
    pb.option "int64_as_string"
    local t = pb.decode("kinds.Bag", bytes)
    pb.option "int64_as_number"
    assert(t.choice == "word" and t.word == "hello" and t.pick == nil)
    assert(same(t.items[1].tags, { "sharp", "old" }) and same(t.items[2].tags, {}), show(t.items))
    assert(t.byId[7].name == "seven" and t.byId[-1].id == -1 and t.labels[""] == "empty key")
    assert(same(t.deltas, { -1, 1, -1000000 }) and same(t.weights, { 0.5, -2.25 }))
    -- Aliases share a number: the one defined last names it.
    assert(same(t.moods, { "GLAD", "ANGRY", "GLAD", "CALM" }), show(t.moods))
    local s = t.scalars
    assert(s.i64 == "#-9007199254740993" and s.u64 == "#18446744073709551615" and s.u32 == 4294967295, show(s))
    assert(s.s64 == "#-9223372036854775808" and s.f64 == "#12345678901234567" and s.sf64 == -5 and s.f32 == 4000000000)
    assert(s.s32 == -2147483648 and s.i32 == -7 and s.d == 1.5 and s.f == 0.25 and s.b == true and s.mood == "ANGRY")
    assert(s.raw == "\0\1\255" and s.maybe == 0)
    pb.option "int64_as_hexstring"
    assert(pb.decode("kinds.Scalars", pb.encode("kinds.Scalars", { i64 = "#-0x20000000000000" })).i64 == "#-0x20000000000000")
    pb.option "int64_as_number"

    -- Encoding ignores the oneof's name and keys that are no field; decoding skips fields it does not know.
    local again = pb.encode("kinds.Bag", { word = "w", choice = "pick", nonsense = {} })
    assert(hex(again) == "3A 01 77", hex(again))
    assert(pb.decode("kinds.Item", "\8\5" .. "\248\7\1" .. "\18\1x").name == "x")
    -- Fractions are cut, and the last of a repeated singular field wins.
    assert(pb.decode("kinds.Scalars", pb.encode("kinds.Scalars", { i32 = -3.9 })).i32 == -3)
    assert(pb.decode("kinds.Item", "\8\1\8\2").id == 2)
    -- A message that comes twice is merged.
    local merged = pb.decode("kinds.Bag", "\74\2\24\1" .. "\74\2\40\3")
    assert(merged.scalars.i32 == 1 and merged.scalars.u32 == 3, show(merged.scalars))
  )lua");

  // Packed and unpacked forms of a repeated scalar both decode.
  run(R"lua(
    assert(same(pb.decode("TestList", "\8\1\8\2\10\2\3\4").intList, { 1, 2, 3, 4 }))
    assert(same(pb.decode("TestList", "\18\2\5\6").unpacked, { 5, 6 }))
    -- proto2 repeated scalars are packed only when asked for.
    assert(hex(pb.encode("legacy.Settings", { id = 1, plain = { 1, 2 }, dense = { 1, 2 } })) == "28 01 30 01 30 02 3A 02 01 02")
  )lua");
}

// pb.load returns a success flag and a position: one past the end on success, or the place where
// reading stopped.
TEST_F(PbTest, LoadReportsWhereTheDataWentWrongAndMergesWhatIsLoadedAgain) {
  // In the first input bytes 1 to 4 are a field that is skipped, byte 5 opens a file entry of
  // length 2, and byte 8 promises 3 bytes that are not there, so the position is 8. In the third
  // input the name's length 9 is byte 4, with only three bytes after it. Empty input succeeds at
  // position 1, which is its size plus one.
  run(R"lua(
    local ok, pos = pb.load "\16\255\255\1\10\2\18\3"
    assert(ok == false and pos == 8, tostring(pos))
    ok, pos = pb.load ""
    assert(ok == true and pos == 1)
    ok, pos = pb.load "\10\5\10\9abc"   -- one file, its name cut short
    assert(ok == false and pos == 4, tostring(pos))
    -- Loading the same set twice changes nothing.
    local before = pb.encode("Test", { value = 3 })
    local set = readSet "vectors"
    ok, pos = pb.load(set)
    assert(ok and pos == #set + 1)
    assert(pb.encode("Test", { value = 3 }) == before)
    -- A later version of a type adds its new fields to the type.
    loadSet "vectors_v2"
    local t = pb.decode("Test", pb.encode("Test", { value = 3, note = "n" }))
    assert(t.value == 3 and t.note == "n")
    assert(pb.type("Person"))  -- the others are still there

    -- A file that cannot be opened.
    local none, message, errno = pb.loadfile "/nonexistent/schema.pb"
    assert(none == nil and message:find("^/nonexistent/schema.pb: ") and type(errno) == "number", message)
    assert(pb.loadfile(SETS .. "legacy.pb"))
  )lua");

  // descriptor.proto itself loads, and a FileDescriptorSet written as a table (snake_case names,
  // numeric labels and types) is a schema pb can load.
  run(R"lua(
    loadSet "descriptor"
    local set = pb.encode(".google.protobuf.FileDescriptorSet", { file = { {
      name = "made.proto", package = "made", syntax = "proto3",
      message_type = { { name = "Point", field = {
        { name = "x", number = 1, label = 1, type = 5, json_name = "x" },
        { name = "tags", number = 2, label = 3, type = 9 },
      } } },
    } } })
    assert(pb.load(set))
    assert(hex(pb.encode("made.Point", { x = 2, tags = { "a" } })) == "08 02 12 01 61")
    local back = pb.decode(".google.protobuf.FileDescriptorSet", set)
    assert(back.file[1].message_type[1].field[2].label == "LABEL_REPEATED")
  )lua");
}

// The options build on each other down this single chunk, so moving an assertion or removing a
// switch back changes what the later ones see.
TEST_F(PbTest, DefaultsFollowTheOptions) {
  // rawget tells a value stored in the table from one found through the default metatable: title
  // is absent from the table yet reads as "untitled". Byte strings name fields by tag: "\24\5" is
  // field 3 (3 * 8 = 24) with value 5, which is i32, and "\128\1\1" is field 16 (16 * 8 = 128, as
  // a two-byte varint) with value 1, which is mood. In the map input the entry holds key 1 and an
  // empty message.
  run(R"lua(
    -- proto3 fills in every scalar and container; a missing message stays nil. proto2 fills in nothing.
    local t = pb.decode("kinds.Bag", "")
    assert(same(t.items, {}) and same(t.byId, {}) and t.scalars == nil and t.word == nil)
    local s = pb.decode("kinds.Scalars", "")
    assert(s.i32 == 0 and s.s == "" and s.b == false and s.mood == "CALM" and s.raw == "" and s.maybe == nil)
    assert(same(pb.decode("legacy.Settings", ""), {}))

    pb.option "use_default_values"
    local d = pb.decode("legacy.Settings", "")
    assert(d.volume == 7 and d.title == "untitled" and d.loud == true and d.level == "HIGH" and d.id == 0 and d.ratio == 0)
    assert(d.plain == nil and d.parent == nil)

    pb.option "use_default_metatable"
    d = pb.decode("legacy.Settings", "\8\3")
    assert(rawget(d, "title") == nil and d.title == "untitled" and d.volume == 3)
    assert(getmetatable(d) == pb.defaults("legacy.Settings"))

    pb.option "no_default_values"
    assert(same(pb.decode("kinds.Scalars", ""), {}))
    pb.option "decode_default_array"
    assert(same(pb.decode("legacy.Settings", "").plain, {}))
    -- Default messages are made once per type on the way down: a type that holds itself stops.
    pb.option "decode_default_message"
    d = pb.decode("legacy.Settings", "")
    assert(type(d.parent) == "table" and d.parent.parent == nil)
    pb.option "no_decode_default_message"
    pb.option "no_decode_default_array"
    pb.option "auto_default_values"

    -- A table given to decode keeps what the data does not say.
    local into = { s = "kept" }
    assert(pb.decode("kinds.Scalars", "\24\5", into) == into and into.s == "kept" and into.i32 == 5)

    -- Zero proto3 scalars are left out unless asked for; proto3 `optional` ones are written.
    assert(pb.encode("kinds.Scalars", { i32 = 0, s = "", b = false, mood = "CALM" }) == "")
    assert(hex(pb.encode("kinds.Scalars", { maybe = 0 })) == "88 01 00")
    pb.option "encode_default_values"
    assert(hex(pb.encode("kinds.Scalars", { i32 = 0, b = false })) == "18 00 68 00")
    pb.option "no_encode_default_values"

    pb.option "enum_as_value"
    assert(pb.decode("kinds.Scalars", "\128\1\1").mood == 1)
    pb.option "enum_as_name"
    assert(pb.decode("kinds.Scalars", "\128\1\1").mood == "GLAD")
    assert(pb.decode("kinds.Scalars", "\128\1\9").mood == 9)   -- unknown numbers stay numbers

    -- Decoded maps and arrays can get metatables of the script's own.
    local arrayMeta, mapMeta = {}, {}
    pb.defaults("*array", arrayMeta)
    pb.defaults("*map", mapMeta)
    local bag = pb.decode("kinds.Bag", "\18\4\8\1\18\0")
    assert(getmetatable(bag.items) == arrayMeta and getmetatable(bag.byId) == mapMeta)
    pb.defaults("*array", nil)
    pb.defaults("*map", nil)
  )lua");
}

// Registering a hook has no effect on its own; decode hooks and encode hooks each have their own
// switch.
TEST_F(PbTest, HooksRunOnlyWhenEnabled) {
  // The count of two seen names also proves that the earlier decode, made before hooks were
  // enabled, called nothing. The first hook returns nothing, so its message is kept, while the
  // second turns ids 1 and 2 into 10 and 20. Decode hooks must be off before the encode part, or
  // items would come back as numbers with no id to read. Passing nil to encode_hook removes the
  // hook and returns the old one; passing only the type name just reads it.
  run(R"lua(
    local seen = {}
    assert(pb.hook("kinds.Item", function(t, name) seen[#seen + 1] = name; t.seen = true end) == nil)
    local bytes = pb.encode("kinds.Bag", { items = { { id = 1 }, { id = 2 } } })
    assert(pb.decode("kinds.Bag", bytes).items[1].seen == nil)
    pb.option "enable_hooks"
    local bag = pb.decode("kinds.Bag", bytes)
    assert(bag.items[1].seen and bag.items[2].seen and #seen == 2 and seen[1] == ".kinds.Item")
    -- A hook that returns a value replaces the message with it.
    pb.hook("kinds.Item", function(t) return t.id * 10 end)
    assert(same(pb.decode("kinds.Bag", bytes).items, { 10, 20 }))
    pb.option "disable_hooks"

    -- Encode hooks see a message or enum value first and may replace it.
    pb.encode_hook("kinds.Item", function(v) if type(v) == "number" then return { id = v } end end)
    pb.encode_hook("kinds.Mood", function(v) if v == "sad" then return "ANGRY" end end)
    pb.option "enable_enchooks"
    local again = pb.decode("kinds.Bag", pb.encode("kinds.Bag", { items = { 3, { id = 4 } }, moods = { "sad" } }))
    assert(again.items[1].id == 3 and again.items[2].id == 4 and again.moods[1] == "ANGRY")
    pb.option "disable_enchooks"
    assert(type(pb.encode_hook("kinds.Item", nil)) == "function" and pb.encode_hook("kinds.Item") == nil)
  )lua");
}

// Queries come first and the clearing calls last, since each pb.clear takes away part of the
// schema that the queries need.
TEST_F(PbTest, AnswersQuestionsAboutTypes) {
  // pb.field answers with name, number, type, default and label, and adds the oneof's name and
  // index for a member of one; an enum value gives only name and number. A type's leading dot may
  // be left out when asking, but it is present in the answers. After the name field is cleared,
  // encoding treats that key as unknown and writes only the id. After the whole Item type is
  // cleared, Bag is still there and fails only when it has an item to encode.
  run(R"lua(
    local name, basename, kind = pb.type "kinds.Bag"
    assert(name == ".kinds.Bag" and basename == "Bag" and kind == "message")
    assert(select(3, pb.type ".kinds.Mood") == "enum" and select(3, pb.type "kinds.Bag.ByIdEntry") == "map")
    assert(pb.type "kinds.Nothing" == nil)
    local count = 0
    for n in pb.types() do if n == ".kinds.Item" then count = count + 1 end end
    assert(count == 1)

    assert(same({ pb.field("Shape", "color") }, { "color", 2, ".Color", nil, "optional" }))
    assert(same({ pb.field("Shape", 1) }, { "packs", 1, "int32", nil, "packed" }))
    assert(same({ pb.field("TestList", "unpacked") }, { "unpacked", 2, "int32", nil, "repeated" }))
    assert(same({ pb.field("kinds.Bag", "pick") }, { "pick", 8, ".kinds.Item", nil, "optional", "choice", 0 }))
    assert(same({ pb.field("legacy.Settings", "title") }, { "title", 2, "string", "untitled", "optional" }))
    assert(same({ pb.field("legacy.Settings", "id") }, { "id", 5, "int32", nil, "optional" }))
    assert(same({ pb.field("kinds.Mood", "ANGRY") }, { "ANGRY", -3 }))
    local names = {}
    for n, number in pb.fields "kinds.Item" do names[#names + 1] = n .. number end
    assert(table.concat(names, " ") == "id1 name2 tags3")

    assert(pb.enum("kinds.Mood", "ANGRY") == -3 and pb.enum("kinds.Mood", 1) == "GLAD" and pb.enum("kinds.Mood", 5) == nil)

    local formats = { int32 = "i", sint64 = "J", string = "t", bytes = "s", message = "S", double = "F",
                      fixed32 = "x", bool = "b", uint64 = "U" }
    for typename, letter in pairs(formats) do
      assert(pb.typefmt(typename) == letter, typename)
      assert(pb.typefmt(letter) == typename, letter)
    end
    assert(pb.typefmt "enum" == "v" and pb.typefmt "v" == "varint" and pb.typefmt "q" == "64bit")
    assert(pb.typefmt "d" == "32bit" and pb.typefmt "nothing" == "!")

    -- Clearing a field, a type, everything.
    pb.clear("kinds.Item", "name")
    assert(pb.field("kinds.Item", "name") == nil and pb.encode("kinds.Item", { name = "gone", id = 1 }) == "\8\1")
    pb.clear "kinds.Item"
    assert(pb.type "kinds.Item" == nil)
    assert(failure(pb.encode, "kinds.Bag", { items = { {} } }):find("type '.kinds.Item' does not exists", 1, true))
    pb.clear "no.such.Type"
    pb.clear()
    assert(pb.type "Person" == nil)
  )lua");
}

TEST_F(PbTest, StatesSwapWholeTypeDatabases) {
  // pb.state(nil) puts an empty database in place and returns the previous one, which the script
  // must hold on to in order to restore it. Passing a state swaps it in and returns the one it
  // replaces, while a call without arguments returns the current one. Person shows which database
  // is active, because legacy.Settings is present in both.
  run(R"lua(
    local old = pb.state(nil)
    assert(old ~= nil and pb.type "Person" == nil)
    assert(failure(pb.encode, "Person", {}):find("type 'Person' does not exists", 1, true))
    loadSet "legacy"   -- into a fresh state
    assert(pb.type "legacy.Settings" and pb.type "Person" == nil)
    local fresh = pb.state(old)
    assert(fresh ~= old and pb.type "Person" and pb.type "legacy.Settings")
    assert(pb.state() == old)
  )lua");
}

TEST_F(PbTest, PackAndUnpackGoByFieldNumber) {
  // Arguments after the type stand for fields in ascending number: id is 1, name is 2, tags is 3.
  // The nil leaves name out of the bytes, and unpack then returns its default, an empty string.
  // Each tag gets its own 1A (3 * 8 + 2) because strings are not packed. When a buffer follows the
  // type, the bytes go into it and the buffer is returned.
  run(R"lua(
    local bytes = pb.pack("kinds.Item", 5, nil, { "a", "b" })
    assert(hex(bytes) == "08 05 1A 01 61 1A 01 62", hex(bytes))
    local id, name, tags = pb.unpack("kinds.Item", bytes)
    assert(id == 5 and name == "" and same(tags, { "a", "b" }))
    local b = require("pb.buffer").new()
    assert(pb.pack("Test", b, 1) == b and b:result() == "\8\1")
  )lua");
}

// Covers input that is cut short, random, oversized or too deeply nested. Ninety levels must
// decode and 150 must be refused, so the limit lies between them. The node builder needs real
// varint lengths: each level adds two bytes to the first two, so after 63 levels the content is
// 128 bytes long and its length no longer fits in one byte.
TEST_F(PbTest, OutsideInputFailsCleanly) {
  // The loop takes every proper prefix, including the empty one; a cut that falls between two
  // fields decodes normally. The fixed seed makes the random inputs repeatable, and pcall keeps an
  // error from ending that loop. A cut inside an unknown field is treated differently from one
  // inside a known field: "\250\7" is the tag of field 127, and its missing ten bytes raise
  // nothing. In the last input the length takes bytes 2 to 6, where the final 8 shifted by 28 bits
  // gives 2147483648, so the data starts at offset 7.
  run(R"lua(
    local good = pb.encode("kinds.Bag", {
      items = { { id = 300, name = "long name here", tags = { "t" } } }, byId = { [1] = { id = 1 } },
      weights = { 1.5 }, scalars = { d = 2, f64 = 7, s = "x", mood = "HAPPY" }, word = "w" })
    -- Every cut of a message either decodes what it holds or raises one of the decoder's errors.
    local known = { "invalid varint value", "invalid bytes length", "unfinished bytes", "invalid 32bit value",
                    "invalid 64bit value", "type mismatch" }
    for n = 0, #good - 1 do
      local ok, err = pcall(pb.decode, "kinds.Bag", good:sub(1, n))
      if not ok then
        local matched = false
        for _, k in ipairs(known) do matched = matched or err:find(k, 1, true) ~= nil end
        assert(matched, err)
      end
    end
    -- Garbage: any outcome but a crash, and the errors are the decoder's.
    math.randomseed(7)
    for _ = 1, 2000 do
      local bytes = {}
      for i = 1, math.random(1, 24) do bytes[i] = string.char(math.random(0, 255)) end
      pcall(pb.decode, "kinds.Bag", table.concat(bytes))
    end
    -- Unknown data that stops short ends the message with what was read.
    assert(same(pb.decode("kinds.Item", "\8\1\250\7\10"), { id = 1, name = "", tags = {} }))
    -- A length of 2^31 on a few bytes is refused at once.
    assert(failure(pb.decode, "kinds.Item", "\18\128\128\128\128\8abcd"):find("unfinished bytes (len 2147483648 at offset 7)", 1, true))
  )lua");

  // Nesting is limited both ways: deep messages in the wire, and a table that holds itself.
  run(R"lua(
    local function varint(n)
      local s = ""
      while n >= 128 do s = s .. string.char(n % 128 + 128); n = math.floor(n / 128) end
      return s .. string.char(n)
    end
    local function nodes(levels)
      local bytes = "\8\1"
      for _ = 1, levels do bytes = "\18" .. varint(#bytes) .. bytes end
      return bytes
    end
    local t = pb.decode("kinds.Node", nodes(90))
    for _ = 1, 90 do t = t.next end
    assert(t.value == 1)
    assert(failure(pb.decode, "kinds.Node", nodes(150)):find("message nested too deep", 1, true))
    local loop = { value = 1 }
    loop.next = loop
    assert(failure(pb.encode, "kinds.Node", loop):find("message nested too deep", 1, true))
  )lua");
}

}  // namespace
}  // namespace scripttest
