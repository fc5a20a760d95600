// The asset package tools and the demo's panel, driven through the luahost executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/luahost_process.h"
#include "tests/support/test_world.h"

namespace {

using e2e::luahost;
namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The good package is read back with `list`, so the checks see what was stored and not what
// `build` printed. After that each bad input must end with status 2 and a single error line that
// names the culprit.
TEST(AssetsTool, BuildsListsAndRefusesBadInputWithOneLine) {
  testing_support::TempDir dir;
  dir.write("src/ShopPanel.json", R"({"name": "Shop", "children": [{"name": "Button"}]})");
  dir.write("src/data/prices.csv", "a,1\n");
  dir.write("src/art/logo.dat", "raw");
  // This entry gives the package its name and overrides type and name for one file. The files
  // without an entry are listed by their file name without extension: the template appears as
  // ShopPanel, not as the "Shop" written inside it.
  dir.write("src/assets.json", R"({"name": "activity/shoppanel", "assets": {"art/logo.dat": {"type": "binary", "name": "Logo"}}})");
  const std::string pkg = (dir.path() / "shoppanel").string();
  auto built = luahost({"assets", "build", (dir.path() / "src").string(), pkg});
  ASSERT_EQ(built.status, 0) << built.err;
  auto listed = luahost({"assets", "list", pkg});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_TRUE(has(listed.out, "package \"activity/shoppanel\"")) << listed.out;
  EXPECT_TRUE(has(listed.out, "ShopPanel\ttemplate\tShopPanel.json\t")) << listed.out;
  // The last column is the size in bytes: "a,1\n" has four, and "raw" below has three.
  EXPECT_TRUE(has(listed.out, "prices\ttext\tdata/prices.csv\t4")) << listed.out;
  EXPECT_TRUE(has(listed.out, "Logo\tbinary\tart/logo.dat\t3")) << listed.out;

  dir.write("bad/thing.xyz", "?");
  dir.write("brokentpl/T.json", R"({"components": [{"type": "NoSuchComponent"}]})");
  dir.write("notmanifest.json", R"({"dependencies": {}})");
  // Starts with the signature of a zip entry but holds nothing valid after it, so a look at the
  // first bytes alone would not refuse it.
  dir.write("corrupt.pkg", "PK\x03\x04 truncated");
  struct Case {
    std::vector<std::string> args;
    // Text the error line must contain, so that a user can tell which file or component is at
    // fault.
    std::string named;
  };
  const Case cases[] = {
      {{"assets", "build", (dir.path() / "bad").string(), (dir.path() / "o").string()}, "thing.xyz"},
      {{"assets", "build", (dir.path() / "brokentpl").string(), (dir.path() / "o").string()}, "NoSuchComponent"},
      {{"assets", "manifest", (dir.path() / "notmanifest.json").string(), (dir.path() / "m").string()}, "not a manifest"},
      {{"assets", "list", (dir.path() / "corrupt.pkg").string()}, "corrupt.pkg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    auto r = luahost(c.args);
    EXPECT_EQ(r.status, 2);
    ASSERT_EQ(r.errLines().size(), 1u) << r.err;
    EXPECT_TRUE(has(r.err, c.named)) << r.err;
  }
}

TEST(AssetsDemo, APanelFromAPackageRunsItsScriptAndHearsAnInjectedClick) {
  testing_support::TempDir data, work;
  const fs::path demo = testing_support::sourceDir() / "content/demo";
  const fs::path content = work.path() / "content";
  // The packages are built into the content folder, so the run works on a copy and the source tree
  // stays unchanged.
  fs::copy(demo, content, fs::copy_options::recursive);
  fs::create_directories(content / "activity");
  const fs::path pk = demo / "packages";
  // Panel, shared package and manifest must all be in place before the run, because the script
  // expects the dependency to be found through the manifest.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"assets", "build", (pk / "common").string(), (content / "commonpanel").string()},
           {"assets", "build", (pk / "uidemo").string(), (content / "activity/uidemopanel").string()},
           {"assets", "manifest", (pk / "manifest.json").string(), (content / "activity/iOS").string()}}) {
    auto r = luahost(args);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // A fixed step of 0.02 s makes the frames at which input is injected fall at the same game time
  // in each run; 1000 frames are 20 seconds of it.
  auto r = luahost({"run", "--content", content.string(), "--data", data.str(), "--network", "none", "--fixed-dt", "0.02",
                    "--frames", "1000", "--inject", (pk / "inject.jsonl").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> expected = {
      "[demo] assets: UIDemoPanel.Awake on UIDemoPanel",
      "[demo] assets: opened UIDemoPanel under UICamera",
      "[demo] assets: dependency commonpanel loaded through the manifest: true",
      "[demo] assets: UIDemoPanel.Start",
      "[demo] assets: click on OkButton reached the panel script; closing the panel",
      "[demo] assets: UIDemoPanel.OnDestroy",
  };
  // Each search starts at the beginning of the output, and the position found may not lie before
  // the previous one, so the lines must appear in the listed order, with other output allowed
  // between them.
  std::size_t last = 0;
  for (const std::string& line : expected) {
    const auto pos = r.out.find(line);
    ASSERT_NE(pos, std::string::npos) << line << "\n" << r.out;
    EXPECT_GE(pos, last) << line << " out of order";
    last = pos;
  }
}

}  // namespace
