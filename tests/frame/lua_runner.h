// Running Lua in the host's own VM from a test: the script host filed under its manager name, code
// that must succeed, and the value of an expression. Fixtures derive from it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/core/log.h"
#include "engine/core/value.h"
#include "frame/facade.h"
#include "frame/lua_manager.h"
#include "frame/manager_name.h"
#include "script/vm.h"

namespace frame_test {

struct LuaRunner {
  // The script host, filed on first use.
  frame::LuaManager* lua() {
    frame::AppFacade& f = frame::AppFacade::Instance();
    f.AddManager<frame::LuaManager>(frame::ManagerName::Lua);
    return f.GetManager<frame::LuaManager>(frame::ManagerName::Lua);
  }
  // Runs Lua code in the host's VM; it must succeed.
  void run(const std::string& code) {
    engine::log::Capture log;
    ASSERT_TRUE(lua()->vm()->doString(code, "test")) << (log.lines().empty() ? "" : log.lines().back());
  }
  // One value of "return <expr>".
  engine::Value eval(const std::string& expr) {
    engine::log::Capture log;
    auto r = lua()->vm()->eval("return " + expr, "test");
    EXPECT_TRUE(r.has_value()) << (log.lines().empty() ? "" : log.lines().back());
    return r && !r->empty() ? r->front() : engine::Value();
  }
};

}  // namespace frame_test
