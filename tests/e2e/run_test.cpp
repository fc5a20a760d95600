// `luahost run` as a user meets it: options, exit status, messages, and the data folder left alone
// when the content is bad.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/luahost_process.h"
#include "tests/support/test_world.h"

namespace {

namespace fs = std::filesystem;
using e2e::luahost;
using testing_support::TempDir;

// The smallest scene these tests play: one root with a moved transform and one child. The settings
// test stores the same text as level.json and bonus.json, so its "name" stays "start" there and
// cannot tell those files apart.
constexpr const char* kScene = R"({"name": "start", "objects": [
  {"name": "Root", "transform": {"localPosition": [1, 2, 3]}, "children": [{"name": "Child"}]}
]})";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A content folder with a good start scene, and a data folder path that does not exist yet.
struct Game {
  // Must stay the first member: content and data are initialised from dir.path(), and members are
  // initialised in declaration order.
  TempDir dir;
  fs::path content = dir.path() / "content";
  // Only a path; the constructor does not make the folder. That lets a test read its existence
  // after a run as proof that the run created it.
  fs::path data = dir.path() / "data";
  Game() { dir.write("content/scenes/start.json", kScene); }
  // Puts the extra arguments after a complete, valid command line. A case that passes --fixed-dt
  // again therefore gives the option twice: "--fixed-dt 0.02 --fixed-dt 0", with the value under
  // test last.
  std::vector<std::string> args(std::vector<std::string> extra = {}) const {
    std::vector<std::string> a{"run", "--content", content.string(), "--data", data.string(), "--fixed-dt", "0.02"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
};

TEST(LuahostHelp, DocumentsEveryOptionOfThePlayer) {
  // Kept by hand: an option added to the player is checked here only once its name is in this
  // list.
  const char* options[] = {"--content", "--data", "--settings", "--platform", "--network", "--frames",
                           "--fixed-dt", "--inject", "--log-level", "--audio-out"};
  // The same options must show in luahost's own help and in that of run. The failure messages tell
  // the two apart by the argument count, 1 or 2.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"run", "--help"}}) {
    const auto r = luahost(args);
    EXPECT_EQ(r.status, 0) << args.size();
    EXPECT_TRUE(contains(r.out, "run")) << r.out;
    for (const char* o : options) EXPECT_TRUE(contains(r.out, o)) << o << " missing from help of " << args.size() << " args:\n" << r.out;
    for (const char* value : {"android", "ios", "editor", "desktop", "none", "wifi", "mobile"})
      EXPECT_TRUE(contains(r.out, value)) << value;
  }
}

// Checks each tool's help at three levels: its own, that of its first word, and luahost's. For a
// tool of one word, such as sign, the first two are the same command, so the group check repeats
// the tool's own.
TEST(LuahostHelp, EveryToolsHelpShowsItsArguments) {
  // Each tool with the arguments it requires.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> tools = {
      {{"script"}, {"FILE"}},           {{"upk", "pack"}, {"SRC", "OUT"}}, {{"upk", "unpack"}, {"ARCHIVE", "DEST"}},
      {{"upk", "list"}, {"ARCHIVE"}},   {{"assets", "build"}, {"SRC_DIR", "OUT_FILE"}},
      {{"assets", "manifest"}, {"DESC", "OUT"}}, {{"assets", "list"}, {"PACKAGE"}}, {{"sign"}, {"FILE", "--key"}},
      {{"serve"}, {"DIR"}},             {{"keygen"}, {"--secret"}},       {{"fixture", "game-server"}, {"--port"}},
      {{"fixture", "stat-server"}, {"--port"}}, {{"publish"}, {"--from", "--to", "--cdn", "--key", "--verify"}},
  };
  // Fetched once, outside the loop, since it does not depend on the tool.
  const auto all = luahost({"--help"});
  for (const auto& [command, arguments] : tools) {
    // Joins the words into the full command, so {"upk", "pack"} gives "luahost upk pack", the form
    // the usage line and the overall help are searched for.
    std::string path = "luahost";
    for (const auto& word : command) path += " " + word;
    SCOPED_TRACE(path);
    std::vector<std::string> help = command;
    help.push_back("--help");
    const auto one = luahost(help);
    EXPECT_EQ(one.status, 0);
    EXPECT_TRUE(contains(one.out, "Usage: " + path)) << one.out;
    // The group's help shows its tools' arguments too, and luahost's own help every tool's.
    const auto group = luahost({command.front(), "--help"});
    for (const std::string& a : arguments) {
      EXPECT_TRUE(contains(one.out, a)) << a << " missing from:\n" << one.out;
      EXPECT_TRUE(contains(group.out, a)) << a << " missing from the group's help:\n" << group.out;
    }
    // The newline makes the command end its line, so a longer command that merely begins with the
    // same words does not count as a match.
    EXPECT_TRUE(contains(all.out, path + "\n")) << path << " missing from luahost --help";
  }
  // A missing argument points at the help that shows it.
  const auto missing = luahost({"upk", "pack"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(contains(missing.err, "SRC is required (see luahost upk pack --help)")) << missing.err;
}

TEST(LuahostHelp, UnknownCommandsAreNamedAndTheVersionIsShown) {
  // The help named in the message is that of the level where the lookup failed: luahost itself for
  // a bad first word, upk for a bad second one. The "x" after the bad word does not change the
  // message.
  for (const auto& [args, expected] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"bogus"}, "luahost: unknown command 'bogus' (see luahost --help)\n"},
           {{"upk", "bogus", "x"}, "luahost: unknown command 'bogus' (see luahost upk --help)\n"}}) {
    const auto r = luahost(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, expected);
  }
  const auto v = luahost({"--version"});
  EXPECT_EQ(v.status, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(v.out.rfind("luahost ", 0), 0u) << v.out;
  // Asks for some digit rather than a particular number, so a new version does not break the test.
  EXPECT_NE(v.out.find_first_of("0123456789"), std::string::npos) << v.out;
}

TEST(LuahostRun, BadArgumentsEndWithStatus2AndOneLine) {
  Game g;
  // The first four have a missing or unknown command, no content folder, or an option without its
  // value. The rest add one bad option to an otherwise good command line, so the scene and folders
  // give no other reason to fail.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"play"},
      {"run"},
      {"run", "--content"},
      g.args({"--platform", "windows"}),
      g.args({"--network", "5g"}),
      g.args({"--frames", "-1"}),
      g.args({"--frames", "many"}),
      g.args({"--fixed-dt", "0"}),
      g.args({"--fixed-dt", "fast"}),
      g.args({"--fixed-dt", "nan"}),
      g.args({"--log-level", "loud"}),
      g.args({"--unknown-option"}),
  };
  // All cases share one Game. A data folder made by one case would still be there for those after
  // it, so the first failure of that check is the one to look at.
  for (const auto& args : cases) {
    const auto r = luahost(args);
    std::string shown;
    for (const auto& a : args) shown += a + " ";
    EXPECT_EQ(r.status, 2) << shown;
    ASSERT_EQ(r.errLines().size(), 1u) << shown << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("luahost: ", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(g.data)) << shown;
  }
}

TEST(LuahostRun, AMissingContentFolderIsNamed) {
  TempDir dir;
  const auto missing = (dir.path() / "nowhere").string();
  const auto r = luahost({"run", "--content", missing, "--data", (dir.path() / "data").string()});
  EXPECT_EQ(r.status, 2);
  // Compares the whole of standard error, so an extra line or a changed path fails as well.
  EXPECT_EQ(r.err, "luahost: content folder not found: " + missing + "\n");
  EXPECT_FALSE(fs::exists(dir.path() / "data"));
}

// A scene whose one root has `depth` generations of children: deep enough to exhaust a recursive
// reader's stack.
std::string nestedObjects(int depth) {
  // Builds the text with loops, so the test itself needs no deep stack. A depth of 2 gives
  // {"name": "start", "objects": [{"name": "a", "children": [{"name": "a", "children": []}]}]}.
  std::string text = R"({"name": "start", "objects": [)";
  for (int i = 0; i < depth; ++i) text += R"({"name": "a", "children": [)";
  for (int i = 0; i < depth; ++i) text += "]}";
  return text + "]}";
}

// One way to spoil a good Game. The files are written over its content, so a case lists only what
// differs from a run that would work.
struct BadContent {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // relative path, contents ("" removes the start scene)
  std::vector<std::string> extra;                          // more arguments; "@" stands for the temp folder
  std::vector<std::string> mentions;                       // parts of the message ("@" likewise)
};

TEST(LuahostRun, BadContentEndsWithStatus2OneLineNamingFileAndPlaceAndNoData) {
  const std::vector<BadContent> cases = {
      {"broken scene JSON",
       {{"content/scenes/start.json", "{\n  \"name\": \"start\",\n  \"objects\": [\n}\n"}},
       {},
       {"@/content/scenes/start.json:4:", "malformed JSON"}},
      {"unknown component type",
       {{"content/scenes/start.json",
         R"({"name": "start", "objects": [{"name": "Root", "children": [{"name": "Child", "components": [{"type": "NoSuchClass"}]}]}]})"}},
       {},
       {"@/content/scenes/start.json", "Root/Child", "NoSuchClass"}},
      {"unknown field",
       {{"content/scenes/start.json", R"({"name": "start", "objects": [{"name": "Root", "transform": {"localPositon": [0, 0, 0]}}]})"}},
       {},
       {"@/content/scenes/start.json", "Root", "localPositon"}},
      {"wrong field type",
       {{"content/scenes/start.json", R"({"name": "start", "objects": [{"name": "Root", "layer": "five"}]})"}},
       {},
       {"@/content/scenes/start.json", "Root", "layer"}},
      {"no start scene", {{"content/scenes/start.json", ""}}, {}, {"@/content/scenes/start.json"}},
      {"broken settings JSON", {{"content/settings.json", "{\"web_url\": }"}}, {}, {"@/content/settings.json:1:", "malformed JSON"}},
      {"bad settings value", {{"content/settings.json", R"({"aes_key": 5})"}}, {}, {"@/content/settings.json: aes_key: "}},
      {"start scene from settings missing", {{"content/settings.json", R"({"start_scene": "level2"})"}}, {}, {"@/content/scenes/level2.json"}},
      {"overlay settings file missing", {}, {"--settings", "@/absent.json"}, {"@/absent.json"}},
      {"overlay names a missing scene", {{"deploy.json", R"({"start_scene": "other"})"}}, {"--settings", "@/deploy.json"}, {"@/content/scenes/other.json"}},
      {"broken inject file",
       {{"events.jsonl", "{\"frame\": 1, \"event\": \"pause\"}\n{\"frame\": 2, \"event\": \"fly\"}\n"}},
       {"--inject", "@/events.jsonl"},
       {"@/events.jsonl:2: ", "fly"}},
      {"unknown key in the inject file",
       {{"events.jsonl", "{\"frame\": 1, \"text\": \"12\"}\n{\"frame\": 2, \"key\": \"Hyper\"}\n"}},
       {"--inject", "@/events.jsonl"},
       {"@/events.jsonl:2: ", "unknown key \"Hyper\""}},
      {"inject file missing", {}, {"--inject", "@/absent.jsonl"}, {"@/absent.jsonl"}},
      {"deeply nested value",
       {{"content/scenes/start.json", "{\"name\": \"start\", \"objects\": [{\"name\": \"Root\", \"layer\": " + std::string(100000, '[') +
                                          std::string(100000, ']') + "}]}"}},
       {},
       {"@/content/scenes/start.json:1:", "nested deeper than 1000 levels"}},
      {"a scene's list field nested 30 000 deep",
       {{"content/scenes/start.json", R"({"name": "start", "objects": [{"name": "R", "components": [{"type": "Animation", "fields": {"clips": )" +
                                          std::string(30000, '[') + std::string(30000, ']') + "}}]}]}"}},
       {},
       {"@/content/scenes/start.json:1:", "nested deeper than 1000 levels"}},
      {"a settings value nested 200 000 deep",
       {{"content/settings.json", "{\"team_data\": " + std::string(200000, '[') + std::string(200000, ']') + "}"}},
       {},
       {"@/content/settings.json:1:", "nested deeper than 1000 levels"}},
      {"an inject line nested too deep",
       {{"events.jsonl", "{\"frame\": 1, \"event\": \"pause\"}\n{\"frame\": 2, \"event\": \"resume\", \"later\": " +
                             std::string(50000, '[') + std::string(50000, ']') + "}\n"}},
       {"--inject", "@/events.jsonl", "--frames", "1"},
       {"@/events.jsonl:2: ", "nested deeper than 1000 levels"}},
      // With a frame count, so that a run which wrongly starts still ends.
      {"inject file is a folder", {}, {"--inject", "@/content", "--frames", "1"}, {"@/content: is a folder"}},
      {"start scene outside the scenes folder",
       {{"outside.json", kScene}, {"content/settings.json", R"({"start_scene": "../../outside"})"}},
       {"--frames", "1"},
       {"@/content/settings.json: start_scene: ", "inside its folder"}},
      {"start scene as an absolute path",
       {{"content/settings.json", R"({"start_scene": "/etc/passwd"})"}},
       {},
       {"@/content/settings.json: start_scene: ", "not absolute"}},
  };
  for (const auto& c : cases) {
    // A fresh Game for each case, so that one case's broken files cannot cause the failure the
    // next one expects.
    Game g;
    const std::string root = g.dir.str();
    // Replaces only the first "@", so a string can name the temp folder once: "@/events.jsonl:2: "
    // becomes the folder's path followed by "/events.jsonl:2: ". File contents are not expanded.
    const auto expand = [&](std::string s) {
      if (auto p = s.find('@'); p != std::string::npos) s.replace(p, 1, root);
      return s;
    };
    for (const auto& [rel, text] : c.files) {
      if (text.empty())
        fs::remove(g.dir.path() / rel);
      else
        g.dir.write(rel, text);
    }
    std::vector<std::string> extra;
    for (const auto& e : c.extra) extra.push_back(expand(e));
    const auto r = luahost(g.args(extra));
    EXPECT_EQ(r.status, 2) << c.what << ": " << r.err;
    EXPECT_EQ(r.errLines().size(), 1u) << c.what << ": " << r.err;
    // Each part must occur somewhere in the message; their order is not checked.
    for (const auto& m : c.mentions) EXPECT_TRUE(contains(r.err, expand(m))) << c.what << ": wanted \"" << expand(m) << "\" in " << r.err;
    EXPECT_FALSE(fs::exists(g.data)) << c.what;
  }
}

TEST(LuahostRun, DeeplyNestedObjectsAreRefusedWithoutACrash) {
  Game g;
  // Each object adds two levels of JSON, itself and its children array, so 20000 objects nest
  // about 40000 deep. Here the nesting is in the scene's objects, not in a field's value as in the
  // table above.
  const auto scene = g.dir.write("content/scenes/start.json", nestedObjects(20000));
  // The frame count ends the run if the scene is wrongly accepted.
  const auto r = luahost(g.args({"--frames", "1"}));
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.errLines().size(), 1u) << r.err;
  EXPECT_TRUE(contains(r.err, scene.string())) << r.err;
  EXPECT_FALSE(fs::exists(g.data));
}

TEST(LuahostRun, RunsTheFrameCountAndMakesTheDataFolder) {
  Game g;
  // The line about stopping is looked for in the log on standard error, so the level is set
  // explicitly.
  const auto r = luahost(g.args({"--frames", "3", "--log-level", "info"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "stopped after 3 frames (frame count reached)")) << r.err;
  EXPECT_TRUE(fs::is_directory(g.data));
}

TEST(LuahostRun, RunsTheDemoContent) {
  TempDir dir;
  // The content is read from the source tree, while the data goes to the temp folder and is
  // removed with it.
  const auto r = luahost({"run", "--content", (testing_support::sourceDir() / "content" / "demo").string(), "--data",
                          (dir.path() / "data").string(), "--network", "none", "--frames", "5", "--fixed-dt", "0.02"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(LuahostRun, AnInjectedQuitEndsTheRunOnItsFrame) {
  Game g;
  // Two events share frame 2, and both must be reported. The one on frame 6 lies after the quit on
  // frame 4, so it must never be delivered.
  g.dir.write("events.jsonl",
              "{\"frame\": 1, \"event\": \"pause\"}\n"
              "{\"frame\": 2, \"event\": \"network\", \"network\": \"wifi\"}\n"
              "{\"frame\": 2, \"event\": \"resume\"}\n"
              "{\"frame\": 4, \"event\": \"quit\"}\n"
              "{\"frame\": 6, \"event\": \"back\"}\n");
  // 100 frames is only an upper bound. Stopping after 4 with "the game quit" shows that the event
  // ended the run, not the count.
  const auto r = luahost(g.args({"--frames", "100", "--inject", g.dir.str() + "/events.jsonl", "--log-level", "debug"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "stopped after 4 frames (the game quit)")) << r.err;
  for (const char* line : {"frame 1: injected pause", "frame 2: injected network", "frame 2: injected resume", "frame 4: injected quit"})
    EXPECT_TRUE(contains(r.err, line)) << line << " missing from " << r.err;
  EXPECT_FALSE(contains(r.err, "injected back"));
}

TEST(LuahostRun, SettingsComeFromTheContentAndTheOverlayFile) {
  Game g;
  // Without start.json, a run that ignored the settings would have no default scene to fall back
  // on.
  fs::remove(g.content / "scenes" / "start.json");
  g.dir.write("content/scenes/level.json", kScene);
  g.dir.write("content/scenes/bonus.json", kScene);
  g.dir.write("content/settings.json", R"({"start_scene": "level"})");
  g.dir.write("deploy.json", R"({"start_scene": "bonus"})");
  // The content's own settings choose "level"; with the overlay, "bonus" is played.
  const auto own = luahost(g.args({"--frames", "1", "--log-level", "info"}));
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_TRUE(contains(own.err, "playing scene \"level\"")) << own.err;
  const auto overlaid = luahost(g.args({"--frames", "1", "--log-level", "info", "--settings", g.dir.str() + "/deploy.json"}));
  EXPECT_EQ(overlaid.status, 0) << overlaid.err;
  EXPECT_TRUE(contains(overlaid.err, "playing scene \"bonus\"")) << overlaid.err;
}

TEST(LuahostRun, EveryPlatformAndNetworkNameIsAccepted) {
  Game g;
  // Twelve runs in one Game: the first makes the data folder and the others start with it already
  // there.
  for (const char* platform : {"android", "ios", "editor", "desktop"})
    for (const char* network : {"none", "wifi", "mobile"}) {
      const auto r = luahost(g.args({"--frames", "1", "--platform", platform, "--network", network}));
      EXPECT_EQ(r.status, 0) << platform << " " << network << ": " << r.err;
    }
}

TEST(LuahostRun, TheDataFolderDefaultsToTheUsersDataHome) {
  struct Case {
    const char* what;
    std::map<std::string, std::optional<std::string>> env;
    const char* expected;  // below the temp folder
  };
  const Case cases[] = {
      {"XDG_DATA_HOME", {{"XDG_DATA_HOME", "@/xdg"}, {"HOME", "@/home"}}, "xdg/luahost"},
      {"HOME", {{"XDG_DATA_HOME", std::nullopt}, {"HOME", "@/home"}}, "home/.local/share/luahost"},
      {"relative XDG_DATA_HOME is ignored", {{"XDG_DATA_HOME", "relative"}, {"HOME", "@/home"}}, "home/.local/share/luahost"},
  };
  for (const auto& c : cases) {
    Game g;
    auto env = c.env;
    // The copy is changed because the cases are const. "@/xdg" becomes the temp folder's path plus
    // "/xdg". An entry without a value is skipped, and a value must not be empty, since front()
    // needs a character.
    for (auto& [k, v] : env)
      if (v && v->front() == '@') v = g.dir.str() + v->substr(1);
    // Written out instead of using g.args(), which would add --data and so bypass the default.
    const std::vector<std::string> args{"run", "--content", g.content.string(), "--fixed-dt", "0.02", "--frames", "1"};
    // Bad content first: nothing may appear in the data home.
    g.dir.write("content/settings.json", "{");
    // The failing run has to come first: once the good run has made the folder, its absence could
    // no longer be checked.
    auto r = luahost(args, env);
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_FALSE(fs::exists(g.dir.path() / c.expected)) << c.what;
    fs::remove(g.content / "settings.json");
    r = luahost(args, env);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_TRUE(fs::is_directory(g.dir.path() / c.expected)) << c.what;
  }
}

TEST(LuahostRun, ADataFolderThatCannotBeMadeIsABadArgument) {
  Game g;
  g.dir.write("file", "x");
  // The parent of the data folder is a regular file, so making it fails whatever rights the user
  // has, root included.
  const auto r = luahost({"run", "--content", g.content.string(), "--data", g.dir.str() + "/file/data", "--fixed-dt", "0.02",
                          "--frames", "1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.errLines().size(), 1u) << r.err;
  EXPECT_TRUE(contains(r.err, g.dir.str() + "/file/data")) << r.err;
}

TEST(LuahostRun, TheRealClockPacesAShortRun) {
  Game g;
  // Taken before the process starts, so start-up time counts too. Only a lower bound is checked,
  // which a slow machine cannot break.
  const auto start = std::chrono::steady_clock::now();
  // No --fixed-dt here, unlike g.args(): with it the run would not be timed by the real clock.
  const auto r = luahost({"run", "--content", g.content.string(), "--data", g.data.string(), "--frames", "6"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.status, 0) << r.err;
  // Six frames paced to 60 per second take at least five frame lengths.
  EXPECT_GE(seconds, 5.0 / 60.0);
}

TEST(LuahostRun, ATerminationSignalQuitsTheGameNormally) {
  Game g;
  // Has no frame count, so the run is ended by the signal.
  e2e::Process p({"run", "--content", g.content.string(), "--data", g.data.string(), "--log-level", "info"});
  // Waits until the game is playing before signalling. SIGTERM ends a process outright until it
  // installs a handler, so an earlier signal could kill it during start-up. The awaited line is a
  // log message, hence --log-level info above.
  ASSERT_TRUE(p.waitForErr("playing scene", 20)) << p.errSoFar();
  p.signal(SIGTERM);
  const auto r = p.wait();
  // Status 0 and the same closing words as an injected quit show that the game shut down by itself
  // and was not killed by the signal.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "(the game quit)")) << r.err;
}

}  // namespace
