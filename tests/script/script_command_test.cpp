// `luahost script FILE` end to end: the built executable runs real Lua files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/support/test_world.h"

namespace {

// Runs the built `luahost` program through a shell and checks its exit status and what it printed.
// `runLuahost` adds the arguments to the command and returns an Outcome; the tests pass it a
// script from the test folder or small Lua files written to a temporary one. They expect status 0
// for a script that finished or quit and 1 for one that failed or ran out of frames. A status of
// -1 means there was no exit code, because the pipe could not be opened or the program did not
// exit normally.
struct Outcome {
  int status = -1;
  std::string output;  // standard output and error together
};

Outcome runLuahost(const std::string& args) {
  Outcome o;
  // `popen` reads standard output alone, so the shell has to join standard error to it.
  const std::string command = std::string(LUAHOST_EXE) + " " + args + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return o;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) o.output.append(buffer, n);
  // `pclose` waits for the child and gives a wait status, not the exit code. The output is read to
  // its end first, so the child cannot block on a full pipe.
  const int raw = pclose(pipe);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return o;
}

// Keeps spaces and shell characters in a path literal; the path itself must hold no single quote.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

TEST(ScriptCommand, RunsTheConventionsScriptAndItsRoutines) {
  const Outcome o = runLuahost("script " + quoted(std::string(SCRIPT_TEST_DIR) + "/conventions.lua"));
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("conventions ok"), std::string::npos) << o.output;
}

TEST(ScriptCommand, AScriptErrorExitsWithOneAndPrintsTheTraceback) {
  testing_support::TempDir dir;
  // `routine.lua` fails only once a later frame resumes it, and `event.lua` keeps a routine
  // waiting so that there are frames in which Update runs.
  struct Case {
    const char* name;
    const char* code;
    const char* mentions;
  } cases[] = {
      {"top.lua", "local function f() error('top-level failure') end\nf()\n", "top-level failure"},
      {"routine.lua", "Routine.Start(function() Routine.NextFrame() local x = nil; x.y = 1 end)\n",
       "attempt to index local 'x'"},
      {"syntax.lua", "function (\n", "syntax.lua:1:"},
      {"event.lua", "FrameEvent.Update:Add(function() error('in update') end)\n"
                    "Routine.Start(function() Routine.WaitFrames(3) end)\n",
       "in update"},
  };
  for (const Case& c : cases) {
    const auto path = dir.write(c.name, c.code);
    const Outcome o = runLuahost("script " + quoted(path.string()));
    EXPECT_EQ(o.status, 1) << c.name << ": " << o.output;
    EXPECT_NE(o.output.find(c.mentions), std::string::npos) << c.name << ": " << o.output;
    // A file that does not compile never runs, so it has no call stack to print.
    if (std::string(c.name) != "syntax.lua") {
      EXPECT_NE(o.output.find("stack traceback"), std::string::npos) << c.name << ": " << o.output;
    }
  }
}

TEST(ScriptCommand, FindsModulesBesideTheFileAndInTheContentFolder) {
  testing_support::TempDir dir;
  dir.write("content/lua/Logic/Rules.lua", "return { answer = 42 }\n");
  dir.write("scripts/helper.lua", "return { twice = function(x) return 2 * x end }\n");
  // `helper` is found beside main.lua, and the dot in `Logic.Rules` becomes a folder under
  // content/lua. The sum 2 * 42 = 84 needs both.
  const auto main = dir.write("scripts/main.lua",
                              "assert(require('helper').twice(require('Logic.Rules').answer) == 84)\n"
                              "print('modules ok')\n");
  const Outcome o = runLuahost("script " + quoted(main.string()) + " --content " + quoted((dir.path() / "content").string()));
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_NE(o.output.find("modules ok"), std::string::npos) << o.output;
}

TEST(ScriptCommand, RoutinesThatNeverFinishAreBoundedByMaxFrames) {
  testing_support::TempDir dir;
  const auto path = dir.write("forever.lua", "Routine.Start(function() while true do Routine.NextFrame() end end)\n");
  const Outcome o = runLuahost("script " + quoted(path.string()) + " --max-frames 30");
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("still pending after 30 frames"), std::string::npos) << o.output;
  // `Application.Quit()` ends the run with status 0 although the routine still has a wait of 1e9
  // frames ahead.
  const auto quits = dir.write("quits.lua",
                               "Routine.Start(function() Routine.WaitFrames(2) Application.Quit() Routine.WaitFrames(1e9) end)\n");
  EXPECT_EQ(runLuahost("script " + quoted(quits.string())).status, 0);
}

}  // namespace
