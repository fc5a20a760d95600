// Script functions held by the host: equality, calls, errors, release, and a closed VM.
#include "tests/script/script_fixture.h"

namespace scripttest {
namespace {

using engine::CallablePtr;
using engine::Value;

class Callables : public ScriptTest {
 protected:
  // Hands `code`'s value to the host as a callable.
  CallablePtr hold(const std::string& code) {
    run("held = " + code);
    return vm().function("held");
  }
};

TEST_F(Callables, TwoWrappersOfOneFunctionCompareEqual) {
  run("function f() end function g() end");
  CallablePtr a = vm().function("f"), b = vm().function("f"), c = vm().function("g");
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(a->equals(*b));
  EXPECT_FALSE(a->equals(*c));
  EXPECT_EQ(Value(a), Value(b));
  // A function handed to a host member arrives as a callable equal to the one held by name.
  run("listener = function(x, y) return x * y, 'done' end  c = test.Counter.New()  c:SetListener(listener)");
  auto fromMember = vm().eval("return c:Fire(6, 7)");
  ASSERT_TRUE(fromMember && fromMember->size() == 1);
  EXPECT_EQ(fromMember->front().asInt(), 42);
}

TEST_F(Callables, CallsReturnEveryResult) {
  CallablePtr f = hold("function(a, b, ...) return b, a, select('#', ...), nil, 'end' end");
  const Value args[] = {Value(1), Value("two"), Value(true), Value()};
  const auto r = f->call(args);
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].asString(), "two");
  EXPECT_EQ(r[1].asInt(), 1);
  EXPECT_EQ(r[2].asInt(), 2);
  EXPECT_TRUE(r[3].isNil());
  EXPECT_EQ(r[4].asString(), "end");
  // callInto keeps as many results as it has room for, nil past the function's own.
  Value two[2];
  ASSERT_TRUE(f->callInto(args, two));
  EXPECT_EQ(two[0].asString(), "two");
  EXPECT_EQ(two[1].asInt(), 1);
  CallablePtr single = hold("function(x) return x * 2 end");
  Value room[2] = {Value("stale"), Value("stale")};
  const Value three[] = {Value(3)};
  ASSERT_TRUE(single->callInto(three, room));
  EXPECT_EQ(room[0].asNumber(), 6.0);
  EXPECT_TRUE(room[1].isNil());
  CallablePtr failing = hold("function() error('nope') end");
  EXPECT_FALSE(failing->callInto({}, room));
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(lua_gettop(vm().state()), 1) << "only the VM's handler stays on the main stack";
}

TEST_F(Callables, OneResultCallsKeepTheResultKindOnTheShortPath) {
  CallablePtr f = hold("function(kind) if kind == 1 then return '12' elseif kind == 2 then return {3} elseif kind == 3 then return nil end return 4.5 end");
  const struct {
    double kind;
    Value expected;
  } cases[] = {{1, Value("12")}, {2, Value(engine::ValueList{Value(3)})}, {3, Value()}, {4, Value(4.5)}};
  for (const auto& c : cases) {
    Value result[1] = {Value(99)};
    const Value args[] = {Value(c.kind)};
    ASSERT_TRUE(f->callInto(args, result));
    EXPECT_EQ(result[0], c.expected) << c.kind;
    EXPECT_EQ(result[0].kind(), c.expected.kind()) << c.kind;
  }
  EXPECT_EQ(lua_gettop(vm().state()), 1);
}

TEST_F(Callables, ScriptErrorsAreReportedWithTracebackAndYieldNothing) {
  CallablePtr f = hold("function(x) if x then error('bad input: ' .. x) end return 'fine' end");
  const Value bad[] = {Value("zz")};
  EXPECT_TRUE(f->call(bad).empty());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("bad input: zz"), std::string::npos);
  EXPECT_NE(errors[0].find("stack traceback"), std::string::npos);
  const auto ok = f->call({});
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_EQ(ok[0].asString(), "fine");
  EXPECT_EQ(lua_gettop(vm().state()), 1) << "only the VM's handler stays on the main stack";
}

TEST_F(Callables, AFunctionFailingInsideAHostOperationKeepsItsOwnMessage) {
  // Inside a host operation a script called, stack index 1 is the operation's first argument, not
  // the VM's handler: the error must still be the script's own.
  run(R"(c = test.Counter.New()
         c:SetListener(function(a) error('listener says ' .. a) end)
         c:Fire(1, 2))");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("listener says 1"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("stack traceback"), std::string::npos) << errors[0];
}

TEST_F(Callables, CallRaisingThrowsTheScriptsErrorInsteadOfReportingIt) {
  CallablePtr f = hold("function(x, ...) error('raised ' .. x .. ' with ' .. select('#', ...)) end");
  // The short path (one value) and the general one (four values).
  const std::vector<std::vector<Value>> calls = {{Value("one")}, {Value("four"), Value(1), Value(2), Value(3)}};
  for (const auto& args : calls) {
    const std::string expected = "raised " + args[0].asString() + " with " + std::to_string(args.size() - 1);
    try {
      f->callRaising(args, {});
      ADD_FAILURE() << "no error for " << expected;
    } catch (const engine::ScriptError& e) {
      EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("stack traceback"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(errors.empty()) << "thrown, not reported";
  EXPECT_EQ(lua_gettop(vm().state()), 1) << "only the VM's handler stays on the main stack";
}

TEST_F(Callables, DroppingTheLastHolderReleasesTheFunction) {
  run("gone = setmetatable({}, {__mode = 'k'})");
  CallablePtr f = hold("function() end");
  run("gone[held] = true  held = nil");
  vm().collectGarbage();
  EXPECT_EQ(eval("next(gone) ~= nil").asBool(), true) << "the host's reference keeps it alive";
  f.reset();
  vm().collectGarbage();
  EXPECT_EQ(eval("next(gone) == nil").asBool(), true) << "released once the host dropped it";
}

TEST_F(Callables, DoNothingOnceTheVmIsClosed) {
  CallablePtr f = hold("function() return 1 end");
  CallablePtr g = hold("function() return 2 end");
  ASSERT_TRUE(f->alive());
  closeVm();
  EXPECT_FALSE(f->alive());
  EXPECT_TRUE(f->call({}).empty());
  EXPECT_FALSE(f->equals(*g));
  // Dropping them after the close must not touch the freed state (ASan watches this).
  f.reset();
  g.reset();
}

// A host function that scripts can call and hand back.
class Doubler : public engine::Callable {
 public:
  std::vector<Value> call(std::span<const Value> args) const override {
    if (args.empty() || !args[0].isNumber()) throw std::invalid_argument("Doubler wants a number");
    return {Value(args[0].asNumber() * 2), Value("x2")};
  }
  bool equals(const engine::Callable& other) const override { return this == &other; }
  bool alive() const override { return true; }
};

TEST_F(Callables, HostCallablesBecomeScriptFunctionsAndComeBackUnchanged) {
  auto doubler = std::make_shared<Doubler>();
  run("function apply(f, x) local a, b = f(x) return a, b, f end");
  auto r = vm().call("apply", std::vector<Value>{Value(CallablePtr(doubler)), Value(21)});
  ASSERT_TRUE(r && r->size() == 3);
  EXPECT_EQ((*r)[0].asNumber(), 42.0);
  EXPECT_EQ((*r)[1].asString(), "x2");
  EXPECT_EQ((*r)[2].asFunction().get(), doubler.get());
  // A host exception inside it is a script error with its message.
  run("function misuse(f) return pcall(f, 'not a number') end");
  auto e = vm().call("misuse", std::vector<Value>{Value(CallablePtr(doubler))});
  ASSERT_TRUE(e && e->size() == 2);
  EXPECT_FALSE((*e)[0].asBool());
  EXPECT_NE((*e)[1].asString().find("Doubler wants a number"), std::string::npos);
}

TEST_F(Callables, ScriptToHostToScriptNestsWithinRoutines) {
  // A routine hands a function to the host, which calls it while the routine's coroutine runs.
  run(R"lua(
    c = test.Counter.New()
    c:SetListener(function(a, b) return a + b end)
    result = nil
    Routine.Start(function()
      Routine.NextFrame()
      result = c:Fire(20, 22)
    end)
  )lua");
  frames(2);
  EXPECT_EQ(eval("result").asInt(), 42);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace scripttest
