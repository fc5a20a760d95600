// Values across the boundary: value types, lists and maps, byte strings, 64-bit integers.
#include <glm/gtc/quaternion.hpp>

#include "tests/script/script_fixture.h"

namespace scripttest {
namespace {

using engine::Value;
using engine::ValueKind;

class Values : public ScriptTest {};

// Vector equality allows a small tolerance, which results such as the normalized (0.6, 0.8, 0) may
// need.
TEST_F(Values, VectorsHaveConstructorsFieldsAndArithmetic) {
  // Dot is 4 + 12 + 24 = 40. The cross product of +X and +Y is +Z, which fixes forward as +Z.
  // Writing to z must not reach Vector3.zero, because a shared constant would change for every
  // later script.
  run(R"lua(
    local a, b = Vector3.New(1, 2, 3), Vector3(4, 6, 8)
    local s = a + b
    assert(s.x == 5 and s.y == 8 and s.z == 11, "add")
    assert((b - a) == Vector3(3, 4, 5), "sub and approximate equality")
    assert((a * 2) == Vector3(2, 4, 6) and (2 * a) == Vector3(2, 4, 6), "scale both sides")
    assert((b / 2) == Vector3(2, 3, 4), "divide")
    assert(-a == Vector3(-1, -2, -3), "negate")
    assert(Vector3.Dot(a, b) == 40)
    assert(Vector3.Cross(Vector3.right, Vector3.up) == Vector3.forward, "cross")
    assert(Vector3(3, 4, 0).magnitude == 5 and Vector3(3, 4, 0).normalized == Vector3(0.6, 0.8, 0))
    assert(Vector3.Distance(Vector3.zero, Vector3(0, 0, 2)) == 2)
    assert(math.abs(Vector3.Angle(Vector3.right, Vector3.up) - 90) < 1e-9)
    assert(Vector3.Lerp(a, b, 0.5) == Vector3(2.5, 4, 5.5))
    local z = Vector3.zero; z.x = 9
    assert(Vector3.zero.x == 0, "constants are fresh values")
    assert(tostring(Vector2(1, 2)) == "(1.00, 2.00)")
    assert(Vector2(1, 2) + Vector2(1, 1) == Vector2(2, 3) and Vector2.one.magnitude > 1.41)
  )lua");
}

TEST_F(Values, QuaternionsMatchTheEngineRotationConvention) {
  run("q = Quaternion.Euler(30, 45, 60)");
  const glm::quat expected = engine::Transform::eulerToQuat({30, 45, 60});
  const glm::quat q = eval("q").asQuaternion();
  // q and -q are the same rotation, so the dot product may be 1 or -1 and its absolute value is
  // what counts.
  EXPECT_NEAR(std::abs(glm::dot(q, expected)), 1.0f, 1e-5f);
  // Comparing angles one by one works because this pose is away from gimbal lock, where several
  // triples describe one rotation.
  const glm::vec3 e = eval("q.eulerAngles").asVector3();
  EXPECT_NEAR(e.x, 30, 1e-3);
  EXPECT_NEAR(e.y, 45, 1e-3);
  EXPECT_NEAR(e.z, 60, 1e-3);
  // A quarter turn about Y moves +Z to +X, since the new x is z * sin 90.
  run(R"lua(
    local r = Quaternion.AngleAxis(90, Vector3.up) * Vector3.forward
    assert(r == Vector3.right, "rotating a vector: " .. tostring(r))
    local q2 = Quaternion.Euler(10, 20, 30)
    assert(q2 * Quaternion.Inverse(q2) == Quaternion.identity)
    assert(math.abs(Quaternion.Angle(Quaternion.identity, Quaternion.Euler(0, 90, 0)) - 90) < 1e-6)
  )lua");
  // Through the host and back: a transform's rotation property takes and gives quaternions.
  auto* go = engine::GameObject::create("turner");
  // turn has to be global, because the host finds it by name. The host passes only the transform's
  // id, and the script receives an object with its properties.
  run("function turn(t) t.rotation = Quaternion.Euler(0, 90, 0) return t.eulerAngles end");
  auto r = vm().call("turn", std::vector<Value>{Value(go->transform()->id())});
  ASSERT_TRUE(r && r->size() == 1);
  EXPECT_NEAR(r->front().asVector3().y, 90, 1e-3);
  // Reads the transform itself, so the script's assignment is shown to have reached the engine and
  // not just a script-side copy.
  EXPECT_NEAR(std::abs(glm::dot(go->transform()->rotation(), engine::Transform::eulerToQuat({0, 90, 0}))), 1.0f, 1e-5f);
}

// Exact comparison is possible because every number here is a short binary fraction that float
// holds without rounding. Darker halves the colour channels and keeps alpha at 0.75. Grow by 1
// moves the corner from (1, 2) to (0, 1) and adds 2 to each side, giving 5 by 6.
TEST_F(Values, ValueTypesCrossTheBoundaryExactly) {
  EXPECT_EQ(eval("test.Counter.Mid(Vector3(1, 2, 3), Vector3(3, 4, 5))").asVector3(), glm::vec3(2, 3, 4));
  EXPECT_EQ(eval("test.Counter.Flip(Vector2(1, 2))").asVector2(), glm::vec2(2, 1));
  EXPECT_EQ(eval("test.Counter.Darker(Color(1, 0.5, 0.25, 0.75))").asColor(), (engine::Color{0.5f, 0.25f, 0.125f, 0.75f}));
  EXPECT_EQ(eval("test.Counter.Grow(Rect(1, 2, 3, 4), 1)").asRect(), (engine::Rect{0, 1, 5, 6}));
  const glm::quat q = eval("test.Counter.Conjugate(Quaternion(0.5, 0.5, 0.5, 0.5))").asQuaternion();
  // glm::quat takes w first, so this keeps w and negates x, y and z.
  EXPECT_EQ(q, glm::quat(0.5f, -0.5f, -0.5f, -0.5f));
  // The Vector2 (2, 2) is widened with z = 0, so its midpoint with zero is (1, 1, 0).
  // Rect.Contains leaves out the far edge: x = 2 is outside a rectangle running from 0 to 2.
  run(R"lua(
    local m = test.Counter.Mid(Vector3.zero, Vector3(2, 2, 2))
    assert(getmetatable(m) == Vector3 and m == Vector3.one, "results are script value types")
    local v2 = test.Counter.Mid(Vector2(2, 2), Vector3.zero)
    assert(v2.z == 0 and v2.x == 1, "a Vector2 is accepted where a Vector3 is expected")
    assert(Rect(0, 0, 2, 2):Contains(Vector2(1, 1)) and not Rect(0, 0, 2, 2):Contains(Vector2(2, 1)))
    assert(Color.red.r == 1 and (Color.white * 0.5) == Color(0.5, 0.5, 0.5, 0.5))
  )lua");
}

TEST_F(Values, ListsAndMapsConvertFromAndToTables) {
  run(R"lua(
    local r = test.Counter.Range(4)
    assert(#r == 4 and r[1] == 1 and r[4] == 4, "host lists are 1-based sequences")
    local t = test.Counter.Tally({"a", "b", "a", "c", "a"})
    assert(t.a == 3 and t.b == 1 and t.c == 1, "host maps are keyed tables")
  )lua");
  // An array part becomes a List and string keys become a Map, decided separately at each level.
  // The empty table could be either and arrives as an empty List.
  const Value nested = eval("test.Counter.Echo({1, 2, {x = 'y'}, {}})");
  ASSERT_EQ(nested.kind(), ValueKind::List);
  ASSERT_EQ(nested.asList().size(), 4u);
  EXPECT_EQ(nested.asList()[0].asInt(), 1);
  EXPECT_EQ(nested.asList()[2].kind(), ValueKind::Map);
  EXPECT_EQ(nested.asList()[2].asMap().front().second.asString(), "y");
  EXPECT_TRUE(nested.asList()[3].asList().empty());
  // Round trip of what the host hands back.
  run(R"lua(
    local back = test.Counter.Echo({name = "n", list = {3, 2, 1}, flag = true})
    assert(back.name == "n" and back.list[3] == 1 and back.flag == true)
  )lua");
  // A cycle is refused, not followed forever.
  EXPECT_NE(errorOf("local t = {} t[1] = t test.Counter.Echo(t)").find("nested too deeply"), std::string::npos);
}

// Length 5 counts the zero in the middle, where a C string would end after one byte.
TEST_F(Values, ByteStringsKeepEveryByte) {
  run(R"lua(
    local bytes = "a\0b\255\1"
    assert(test.Counter.Length(bytes) == 5)
    assert(test.Counter.Reverse(bytes) == "\1\255b\0a")
  )lua");
  // The explicit length 4 is needed, since the constructor from a plain literal would stop at the
  // zero byte.
  const std::string raw("x\0y\xff", 4);
  auto r = vm().call("test.Counter.Reverse", std::vector<Value>{Value(raw)});
  ASSERT_TRUE(r && r->size() == 1);
  EXPECT_EQ(r->front().asString(), std::string("\xffy\0x", 4));
}

TEST_F(Values, SixtyFourBitIntegersKeepEveryBit) {
  // Up to 2^53 they are plain numbers; beyond, int64 cdata both ways.
  EXPECT_EQ(eval("type(test.Counter.Twice(2^52))").asString(), "number");
  // Returning type(v) as well shows which form the number had inside Lua, which the converted
  // result alone would hide.
  run("function ident(v) return v, type(v) end");
  const std::int64_t big = 9007199254740993LL;  // 2^53 + 1: not a double
  // The two limits matter because the smallest int64 has no positive counterpart, so code that
  // negates it would overflow.
  for (std::int64_t v : {big, -big, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
    auto r = vm().call("ident", std::vector<Value>{Value(v)});
    ASSERT_TRUE(r && r->size() == 2);
    EXPECT_EQ((*r)[0].kind(), ValueKind::Int);
    EXPECT_EQ((*r)[0].asInt(), v);
    EXPECT_EQ((*r)[1].asString(), "cdata");
  }
  // Twice(2^62 - 1) is 2^63 - 2, still in range but not a double. Int64(1, 1) is 1 * 2^32 + 1.
  run(R"lua(
    local c = test.Counter.New()
    c.big = 9007199254740993LL
    assert(c.big == 9007199254740993LL, "int64 field")
    assert(test.Counter.Twice(4611686018427387904LL - 1) == 9223372036854775806LL)
    assert(LuaHost.Int64(1, 1) == 4294967297LL)
  )lua");
}

TEST_F(Values, UntypedParametersTakeTheNaturalKind) {
  // Lua has one number type here, so 3 and 3.5 are told apart by value: a whole number arrives as
  // an integer. test.Tag is a class table, and it arrives as a string.
  struct Case {
    const char* expr;
    const char* kind;
  } cases[] = {{"nil", "nil"},         {"true", "boolean"},         {"3", "integer"},         {"3.5", "number"},
               {"'s'", "string"},      {"{1, 2}", "list"},          {"{a = 1}", "table"},     {"{}", "list"},
               {"Vector3.one", "Vector3"}, {"Color.red", "Color"},  {"function() end", "function"},
               {"test.Tag", "string"}, {"test.Counter.New()", "object"}};
  for (const Case& c : cases)
    EXPECT_EQ(eval(std::string("test.Counter.KindOf(") + c.expr + ")").asString(), c.kind) << c.expr;
  // A class table stands for its name where a text is expected.
  EXPECT_EQ(eval("test.Counter.Echo(test.Special)").asString(), "test.Special");
}

}  // namespace
}  // namespace scripttest
