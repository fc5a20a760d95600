// Host classes as scripts see them: class tables, members, overloads, inheritance, enums, handles.
#include "tests/script/script_fixture.h"

namespace scripttest {
namespace {

using engine::Value;

// Tests here feed script text to the VM and compare what comes back with the host's own state.
// errorOf hands back the message of a failing script without adding to errors, while an
// unprotected failure is recorded there.
class Binding : public ScriptTest {};

TEST_F(Binding, ClassesAppearAsNestedGlobalTablesWithStaticMembers) {
  run(R"lua(
    assert(type(test) == "table" and type(test.Counter) == "table", "nested class table")
    assert(test.Counter.Sum(2, 3.5) == 5.5)
    assert(tostring(test.Counter) == "class test.Counter")
    test.Counter.mode = 7
  )lua");
  // The script's write landed in the C++ static itself. The reverse direction follows: the host
  // sets 3 and the script reads 3, so the class table holds no stale copy.
  EXPECT_EQ(Counter::mode, 7);
  Counter::mode = 3;
  EXPECT_EQ(eval("test.Counter.mode").asInt(), 3);
  EXPECT_EQ(eval("test.Counter.live").asInt(), Counter::live);
  // Scripts may extend a class table with their own functions.
  run("function test.Counter.Helper() return 42 end");
  EXPECT_EQ(eval("test.Counter.Helper()").asInt(), 42);
}

// The numbers build on each other: 1.5 plus 2 gives 3.5, which Describe prints without its
// fraction as 3, and Add through the class table then reaches 4.5. The rawequal check matters
// because Lua table keys compare by raw identity, so a second handle for the same object would
// miss its entry.
TEST_F(Binding, InstancesCallWithColonAndReadAndWriteFields) {
  run(R"lua(
    local c = test.Counter.New()
    c.value = 1.5
    assert(c:Add(2) == 3.5, "method result")
    assert(c.value == 3.5, "field read after method")
    c.label = "apples"
    c.flag = true
    assert(c:Describe() == "apples=3")
    assert(c.flag == true and c.hits == 0)
    -- instance operations are reachable through the class table too
    assert(test.Counter.Add(c, 1) == 4.5)
    assert(c:Self() == c and rawequal(c:Self(), c), "one handle per object")
  )lua");
}

TEST_F(Binding, ReadOnlyMembersRefuseWritesNamingTheMember) {
  EXPECT_NE(errorOf("test.Counter.New().hits = 3").find("test.Counter.hits is read-only"), std::string::npos);
  EXPECT_NE(errorOf("test.Counter.New().fixedLabel = 'x'").find("test.Counter.fixedLabel is read-only"),
            std::string::npos);
  EXPECT_NE(errorOf("test.Counter.live = 3").find("test.Counter.live is read-only"), std::string::npos);
  // An instance refuses an unknown name, so a misspelled field raises an error instead of silently
  // creating a new one. Class tables differ: they accept added functions such as Helper.
  EXPECT_NE(errorOf("test.Counter.New().nope = 1").find("test.Counter has no field 'nope'"), std::string::npos);
  // The message points at the script line that wrote, not at the binding layer.
  EXPECT_NE(errorOf("test.Counter.New().hits = 3").find("test:1:"), std::string::npos);
}

// The argument count narrows the choice first in these cases, as with Pick(1, 2), and then the
// kind of value decides. For Random.Range the choice changes the bounds too: the integer form
// leaves out its upper end, so Range(0, 3) gives 0, 1 or 2, while the float form may reach it.
TEST_F(Binding, OverloadsAreChosenByCountAndKinds) {
  // The text '3' picks the string form here, even though numeric text is accepted where a number
  // is the sole option, as in Sum('0', 1).
  struct Case {
    const char* call;
    const char* expected;
  } cases[] = {
      {"c:Pick(3)", "integer"},          {"c:Pick(3.25)", "number"},    {"c:Pick('3')", "string"},
      {"c:Pick(1, 2)", "two"},
  };
  // c is a global because the eval calls below run as separate chunks and could not see a local.
  run("c = test.Counter.New()");
  for (const Case& k : cases) EXPECT_EQ(eval(k.call).asString(), k.expected) << k.call;
  // Tables go by shape: keys 1..n (or none) make a list, anything else a dictionary.
  const Case tables[] = {
      {"test.Counter.Shape({'a', 'b'})", "list of 2"},    {"test.Counter.Shape({a = 1, b = 2})", "map of 2"},
      {"test.Counter.Shape({})", "list of 0"},            {"test.Counter.Shape({1, 2, x = 3})", "map of 3"},
      {"test.Counter.Shape({[1] = 'a', [3] = 'c'})", "map of 2"},
      {"test.Counter.Form({'k', 'v'})", "list of 2"},     {"test.Counter.Form({k = 'v'})", "table"},
      {"test.Counter.Form()", "nil"},
  };
  for (const Case& k : tables) EXPECT_EQ(eval(k.call).asString(), k.expected) << k.call;
  // A trailing optional parameter may be left out.
  EXPECT_EQ(eval("test.Counter.Variadic(1)").asInt(), 101);
  // With both arguments the result is 1 + 2 = 3. The 101 above shows that an omitted argument
  // takes a default of its own and is not read as zero, which would give 1.
  EXPECT_EQ(eval("test.Counter.Variadic(1, 2)").asInt(), 3);
  // Integer and float forms of one operation: whole numbers pick the integer form.
  run(R"lua(
    Random.InitState(7)
    for _ = 1, 200 do
      local i = Random.Range(0, 3)
      assert(i == math.floor(i) and i >= 0 and i < 3, "integer form")
      local f = Random.Range(0.5, 0.75)
      assert(f >= 0.5 and f <= 0.75, "float form")
    end
  )lua");
}

TEST_F(Binding, BadArgumentsNameClassOperationAndSignature) {
  // Where overloads exist, as for Pick, the message lists the candidate signatures. New().Add(1)
  // uses a dot instead of a colon, so 1 lands in the instance's place and the message suggests
  // obj:Add.
  struct Case {
    const char* code;
    std::vector<const char*> mentions;
  } cases[] = {
      {"test.Counter.Sum(1)", {"test.Counter.Sum", "test.Counter.Sum(number, number)", "got (number)"}},
      {"test.Counter.Sum('a', 2)", {"test.Counter.Sum(number, number)", "got (string, number)"}},
      {"test.Counter.New():Pick({})", {"test.Counter.Pick", "test.Counter.Pick(integer)", "test.Counter.Pick(string)"}},
      {"test.Counter.Mid(Vector3.New(), 'x')", {"test.Counter.Mid(Vector3, Vector3)", "got (Vector3, string)"}},
      {"test.Counter.New().Add(1)", {"test.Counter.Add needs an instance", "obj:Add"}},
      {"test.Counter.Add(test.Tag, 1)", {"test.Counter.Add needs an instance"}},
      {"test.Counter.New().value = 'high'", {"test.Counter.value expects number, got string"}},
      {"test.Counter.New().state = {}", {"test.Counter.state expects integer, got table"}},
  };
  for (const Case& k : cases) {
    const std::string message = errorOf(k.code);
    for (const char* m : k.mentions) EXPECT_NE(message.find(m), std::string::npos) << k.code << " -> " << message;
  }
  // The failures above were caught by errorOf, so none of them may also show up as a reported
  // script error.
  EXPECT_TRUE(errors.empty());
}

TEST_F(Binding, NumberOperationsCheckTheirArgumentsOnTheFastPathToo) {
  EXPECT_EQ(eval("test.Counter.Sum(0, 0)").asNumber(), 0.0);
  // '0' converts to 0 and the sum is 1; 'x' in the table below has no numeric reading and is
  // refused.
  EXPECT_EQ(eval("test.Counter.Sum('0', 1)").asNumber(), 1.0) << "numeric text counts as a number, as in Lua";
  EXPECT_EQ(eval("test.Counter.Positive(2)"), Value(true));
  EXPECT_EQ(eval("test.Counter.Positive(-2)"), Value(false));
  // Surplus arguments are an error, unlike in plain Lua functions, which drop them: Sum(1, 2, 3)
  // is refused. Inverse(0) passes the argument check and fails inside the operation itself.
  const struct {
    const char* code;
    const char* mention;
  } cases[] = {
      {"test.Counter.Sum(nil, 1)", "got (nil, number)"},
      {"test.Counter.Sum(true, 2)", "got (boolean, number)"},
      {"test.Counter.Sum('x', 2)", "got (string, number)"},
      {"test.Counter.Sum(1, 2, 3)", "got (number, number, number)"},
      {"test.Counter.Inverse(0)", "test.Counter.Inverse: no inverse of zero"},
  };
  for (const auto& k : cases) EXPECT_NE(errorOf(k.code).find(k.mention), std::string::npos) << k.code << " -> " << errorOf(k.code);
  EXPECT_EQ(eval("test.Counter.Inverse(4)").asNumber(), 0.25) << "the host goes on after an error";
}

TEST_F(Binding, TextAndObjectArgumentsArriveWholeAndWhatTheyDoNotFitIsReported) {
  // long is 5 * 8 + 1 + 4 = 45 bytes, and Measure adds the value 5 to make 50. A text cut at the
  // zero byte would count 40 and give 45. Gap is the difference of the two values: 5 - 2 = 3, and
  // 5 - 1.5 = 3.5 for the derived object. The last lines write value after flag to show that one
  // field does not disturb the other.
  run(R"lua(
    local a, b, s = test.Counter.New(), test.Counter.New(), test.Special.New()
    a.value, b.value, s.value = 5, 2, 1.5
    local long = string.rep("abcdefgh", 5) .. "\0" .. "tail"
    assert(a:Measure(long) == 45 + 5, "a text past the short-string size, with a zero byte, arrives whole")
    assert(a:Measure("") == 5)
    assert(a:Gap(b) == 3 and a:Gap(s) == 3.5, "an object of the class or a derived one")
    assert(a:Gap(nil) == -1, "nil is no object")
    assert(test.Counter.Count("a-b-c-", "-") == 3 and test.Counter.Count("abc", "") == 0)
    assert(test.Counter.Count(long, "\0t") == 1)
    a.flag = true
    a.value = 0.25
    assert(a.flag == true and a.value == 0.25)
  )lua");
  // A number is not taken for a boolean, although Lua treats 1 as true in a condition. In
  // Measure(3, 'x') the 3 stands where the instance belongs, so the complaint is about the
  // instance and not the text.
  const struct {
    const char* code;
    std::vector<const char*> mentions;
  } cases[] = {
      {"test.Counter.New():Measure({})", {"test.Counter.Measure(string)", "got (table)"}},
      {"test.Counter.New():Measure('a', 'b')", {"got (string, string)"}},
      {"test.Counter.New():Gap('x')", {"test.Counter.Gap(test.Counter)", "got (string)"}},
      {"test.Counter.Measure(3, 'x')", {"test.Counter.Measure needs an instance"}},
      {"test.Counter.New().flag = 1", {"test.Counter.flag expects boolean, got number"}},
  };
  for (const auto& k : cases) {
    const std::string message = errorOf(k.code);
    for (const char* m : k.mentions) EXPECT_NE(message.find(m), std::string::npos) << k.code << " -> " << message;
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(Binding, HostExceptionsBecomeScriptErrorsAndTheHostGoesOn) {
  const std::string message = errorOf("test.Counter.New():Fail()");
  EXPECT_NE(message.find("test.Counter.Fail: counter failed on purpose"), std::string::npos) << message;
  // Unprotected, the error reaches the host as a reported script error with a traceback.
  EXPECT_FALSE(vm().doString("local c = test.Counter.New()\nc:Fail()", "failing"));
  // Exactly one entry: the failure must not be reported a second time on its way out.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("failing:2:"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("stack traceback"), std::string::npos) << errors[0];
  EXPECT_EQ(lua_gettop(vm().state()), 1) << "only the VM's handler stays on the main stack";
  // A later call still works, so the failed chunk left the VM usable.
  EXPECT_EQ(eval("test.Counter.Sum(1, 1)").asNumber(), 2.0);
}

// A derived handle finds its own members first and then those of the base. Going through
// test.Counter.Describe skips the derived version, which is how a script reaches a hidden base
// method.
TEST_F(Binding, DerivedInstancesAnswerTheirBasesMembers) {
  run(R"lua(
    local s = test.Special.New()
    s.label = "kiwi"
    assert(s:Add(5) == 5, "base method")
    assert(s.value == 5, "base field")
    assert(s:Extra() == "extra:kiwi", "own method")
    assert(s:Describe() == "special", "own method hides the base one")
    assert(test.Counter.Describe(s) == "kiwi=5", "the base class table holds the base operation")
    assert(test.Special.Sum(1, 2) == 3, "base static")
  )lua");
  // The reverse is refused: a plain Counter is not a Special, and the message names both the
  // operation and the class it was given.
  EXPECT_NE(errorOf("test.Special.Extra(test.Counter.New())").find("test.Special.Extra called on a test.Counter"),
            std::string::npos);
}

// Enum values are plain numbers in script, so an enum field such as state takes test.Mode.Done as
// 2 and compares equal to it on reading.
TEST_F(Binding, EnumsAreTablesOfNumbers) {
  run(R"lua(
    assert(test.Mode.Idle == 0 and test.Mode.Busy == 1 and test.Mode.Done == 2)
    local c = test.Counter.New()
    c.state = test.Mode.Done
    assert(c.state == test.Mode.Done)
    assert(RuntimePlatform.Android == 11 and NetworkReachability.ReachableViaLocalAreaNetwork == 2)
  )lua");
}

TEST_F(Binding, ScriptCreatedObjectsAreOwnedByTheirHandle) {
  // live is a static count shared by all Counters, so the checks compare against this starting
  // value instead of zero.
  const int before = Counter::live;
  // list is local to the chunk, so once the chunk ends nothing refers to the ten objects and they
  // can be collected.
  run("local list = {} for i = 1, 10 do list[i] = test.Counter.New() end");
  EXPECT_EQ(Counter::live, before + 10);
  // Lua finalizes an object in one cycle and frees its memory in a later one; two full passes
  // cover both steps.
  vm().collectGarbage();
  vm().collectGarbage();
  EXPECT_EQ(Counter::live, before);
  // keep is a global, so this object stays reachable and goes away when the VM closes.
  run("keep = test.Counter.New()");
  EXPECT_EQ(Counter::live, before + 1);
  closeVm();
  EXPECT_EQ(Counter::live, before) << "closing the VM deletes what scripts still own";
}

// Gives the tests a host-made object named hero with a Tag on it. go has to stay declared before
// tag, since members are initialized in declaration order and tag is built from go.
class Handles : public ScriptTest {
 protected:
  engine::GameObject* go = engine::GameObject::create("hero");
  Tag* tag = go->AddComponent<Tag>();
};

TEST_F(Handles, DestroyedObjectsReadAsAbsent) {
  // held is a global so that the same handle outlives the first call and can be probed again after
  // its object is destroyed. SetActive stands in the middle of the return list, where Lua adjusts
  // a call to exactly one value, so probe returns four values in both states.
  run(R"lua(
    function keep(obj) held = obj end
    function probe()
      return LuaHost.IsNull(held), held.name, held:SetActive(false), held.transform
    end
  )lua");
  // The host passes an object by its id, and the script receives a handle for it.
  ASSERT_TRUE(vm().call("keep", std::vector<Value>{Value(go->id())}));
  auto alive = vm().call("probe");
  ASSERT_TRUE(alive && alive->size() == 4);
  EXPECT_FALSE((*alive)[0].asBool());
  EXPECT_EQ((*alive)[1].asString(), "hero");
  EXPECT_EQ((*alive)[3].kind(), engine::ValueKind::Object);
  // The SetActive(false) inside probe acted on the real object, not on a script-side copy.
  EXPECT_FALSE(go->activeSelf());

  engine::Destroy(go);
  // A frame runs after Destroy before the handle is probed again, so the checks see the object
  // fully gone.
  frames(1);
  auto gone = vm().call("probe");
  ASSERT_TRUE(gone && gone->size() == 4) << (errors.empty() ? "" : errors.back());
  EXPECT_TRUE((*gone)[0].asBool());
  // Name, the method call and transform all answer nil, so a script that holds on to a destroyed
  // object does not raise an error by using it.
  for (int i = 1; i < 4; ++i) EXPECT_TRUE((*gone)[static_cast<std::size_t>(i)].isNil()) << i;
  // Writes to an absent object change nothing and raise nothing.
  run("held.name = 'ghost'");
  // IsNull is true for nil as well as for destroyed objects, but a live object and the number 0
  // are not null.
  EXPECT_TRUE(eval("LuaHost.IsNull(nil) and not LuaHost.IsNull(test.Counter.New()) and not LuaHost.IsNull(0)").asBool());
  EXPECT_EQ(eval("tostring(held)").asString(), "destroyed object");
  EXPECT_TRUE(errors.empty());
}

// gap gets a Tag where Gap wants a Counter. Nil is accepted there and gives -1, but a live object
// of an unrelated class stops the call, and the message names the operation and the class that
// arrived.
TEST_F(Handles, AnObjectOfAnotherClassIsRefusedByName) {
  run("function gap(other) return test.Counter.New():Gap(other) end");
  EXPECT_FALSE(vm().call("gap", std::vector<Value>{Value(tag->id())}));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("test.Counter.Gap"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("test.Tag"), std::string::npos) << errors[0];
}

TEST_F(Handles, ObjectsCarryTheirMostDerivedClass) {
  // The host hands over a bare id, yet the script can read note, which belongs to Tag; the class
  // is found from the object itself. The last value reaches the game object by two routes and
  // expects equal handles.
  run("function take(c) return c.note, c.gameObject.name, c.transform.gameObject == c.gameObject end");
  auto r = vm().call("take", std::vector<Value>{Value(tag->id())});
  ASSERT_TRUE(r && r->size() == 3);
  EXPECT_EQ((*r)[0].asString(), "tagged");
  EXPECT_EQ((*r)[1].asString(), "hero");
  EXPECT_TRUE((*r)[2].asBool());
}

TEST_F(Handles, GenericOperationsTakeATypeObjectOrATypeName) {
  // A missing registration fails here with its cause, ahead of the less clear script error it
  // would lead to below.
  if (engine::registry().find<engine::GameObject>()->findMethods("GetComponent").empty())
    GTEST_FAIL() << "cannot check: GameObject.GetComponent is not registered by the engine";
  // The class can be given as a name in a string or as the class table itself, and both spellings
  // must find the same Tag. Transform shows that an engine class table works the same way.
  run("function find(go) return go:GetComponent('test.Tag'), go:GetComponent(test.Tag), go:GetComponent(Transform) end");
  auto r = vm().call("find", std::vector<Value>{Value(go->id())});
  ASSERT_TRUE(r && r->size() == 3) << (errors.empty() ? "" : errors.back());
  // Results are compared by id, which shows that the script got the very components the host
  // holds.
  EXPECT_EQ((*r)[0].asObject(), tag->id());
  EXPECT_EQ((*r)[1].asObject(), tag->id());
  EXPECT_EQ((*r)[2].asObject(), go->transform()->id());
}

}  // namespace
}  // namespace scripttest
