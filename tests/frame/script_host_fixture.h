// A frame test with real data and content folders and the script host on the "GameManager" object.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/log.h"
#include "engine/core/value.h"
#include "frame/facade.h"
#include "frame/game_manager.h"
#include "frame/lua_manager.h"
#include "frame/manager_name.h"
#include "script/vm.h"
#include "tests/frame/frame_fixture.h"
#include "tests/frame/lua_runner.h"
#include "tests/support/test_world.h"

namespace script_host_test {

struct ScriptHostTest : frame_test::FrameTest, frame_test::LuaRunner {
  testing_support::TempDir data, content;

  ScriptHostTest() {
    tw->platform().dataFolder = data.str();
    tw->platform().contentFolder = content.str();
    frame::GameManager::initialize = false;
  }

  // Where the script host looks: Util.DataPath + "lua".
  std::filesystem::path scriptFolder() const { return data.path() / "brightvale" / "lua"; }
  void script(const std::string& relative, const std::string& code) const {
    data.write("brightvale/lua/" + relative, code);
  }

  // The message of the error `code` raises, caught by pcall (so nothing is logged).
  std::string errorOf(const std::string& code) {
    auto r = lua()->vm()->eval("local ok, e = pcall(function() " + code + " end) return ok, tostring(e)", "test");
    if (!r || r->size() != 2) return "<no result>";
    EXPECT_FALSE((*r)[0].asBool()) << "no error from: " << code;
    return (*r)[1].asString();
  }
};

}  // namespace script_host_test
