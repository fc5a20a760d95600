/*
 * Checks the static file helpers of FileUtil and ResourcesUtil against real files in temporary
 * folders. Plain file tests address the data folder through at(), while built-in resources are
 * written under the content folder's Resources directory and requested without their extension.
 * Background loads are driven by advancing the test world's frames, because their callbacks do not
 * run inside the requesting call. Two static settings, the line separator and the template lookup,
 * are shared by all tests and are put back by the fixture's destructor.
 */
#include "assets/file_util.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/core/log.h"
#include "tests/assets/assets_fixture.h"
#include "tests/support/test_world.h"

namespace {

using assets::FileUtil;
using assets::ResourcesUtil;
using assets_test::AssetsTest;

// Both settings reset in the destructor are static and would leak into the next test; this
// destructor runs before that of AssetsTest, so the lookup is cleared before packages and
// resources are unloaded.
struct FileUtilTest : AssetsTest {
  std::string at(const std::string& rel) const { return (data.path() / rel).string(); }
  ~FileUtilTest() override {
    FileUtil::NewLine = "\n";
    FileUtil::setTemplateLookup({});
  }
};

// The expected digest is the well-known MD5 of "abc", and the file and byte versions must agree on
// it. A missing file and an empty byte string both give no digest, although MD5 of empty input is
// defined.
TEST_F(FileUtilTest, DigestsOfFilesAndBytes) {
  data.write("abc.bin", "abc");
  EXPECT_EQ(FileUtil::GetMD5Hash(at("abc.bin")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(FileUtil::GetMD5Hash(at("missing.bin")), std::nullopt);
  EXPECT_EQ(FileUtil::GetMD5HashOfBytes("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(FileUtil::GetMD5HashOfBytes(""), std::nullopt);
}

// WriteString replaces each occurrence of the NewLine setting by a single line feed, so the
// outcome depends on the setting and not on the host: with "\r\n" the text "a\r\nb\r\n" is stored
// as "a\nb\n".
TEST_F(FileUtilTest, WritesCreateTheirFoldersAndFoldLineSeparators) {
  struct Case {
    const char* separator;
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {"\r\n", "a\r\nb\r\n", "a\nb\n"},
      {"\r\n", "a\nb\r", "a\nb\r"},     // lone characters are not the separator
      {"\n", "a\r\nb", "a\r\nb"},       // a line-feed platform leaves pairs alone
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    FileUtil::NewLine = c.separator;
    const std::string path = at("new/dir/" + std::to_string(i++) + ".txt");
    FileUtil::WriteString(path, c.text);
    EXPECT_EQ(testing_support::readFile(path), c.written);
  }
  FileUtil::NewLine = "\r\n";
  // WriteAllLines goes the other way: it ends each line, the last one included, with NewLine and
  // does not fold it.
  FileUtil::WriteAllLines(at("lines/l.txt"), {"one", "two"});
  EXPECT_EQ(testing_support::readFile(at("lines/l.txt")), "one\r\ntwo\r\n");
  // The length 3 is passed because the data starts with a zero byte, at which a plain C string
  // would end.
  FileUtil::WriteBytes(at("bytes/b.bin"), std::string("\0\1\2", 3));
  EXPECT_EQ(FileUtil::ReadBytes(at("bytes/b.bin")), std::string("\0\1\2", 3));
}

TEST_F(FileUtilTest, ReadsAnswerNothingForMissingFilesExceptReadAllBytes) {
  EXPECT_EQ(FileUtil::ReadString(at("none.txt")), std::nullopt);
  EXPECT_EQ(FileUtil::ReadBytes(at("none.txt")), std::nullopt);
  EXPECT_THROW(FileUtil::ReadAllBytes(at("none.txt")), std::runtime_error);
  data.write("empty.txt", "");
  EXPECT_EQ(FileUtil::ReadString(at("empty.txt")), std::string()) << "an empty file is an empty text";
  // ReadString drops the three-byte UTF-8 mark at the start of a text, whereas ReadAllBytes
  // returns the bytes as stored.
  data.write("bom.txt", "\xEF\xBB\xBFhello");
  EXPECT_EQ(FileUtil::ReadString(at("bom.txt")), "hello");
  EXPECT_EQ(FileUtil::ReadAllBytes(at("bom.txt")), "\xEF\xBB\xBFhello");
  EXPECT_TRUE(FileUtil::Exists(at("empty.txt")));
  EXPECT_FALSE(FileUtil::Exists(at("none.txt")));
  EXPECT_FALSE(FileUtil::Exists(data.str())) << "a folder is no file";
}

TEST_F(FileUtilTest, CopyFileRefusesAnExistingTargetUnlessAskedToOverwrite) {
  data.write("from.txt", "new");
  data.write("to.txt", "old");
  // The refusal must also leave the old content in place, which is why the target is read again
  // after the throw.
  EXPECT_THROW(FileUtil::CopyFile(at("from.txt"), at("to.txt"), false), std::runtime_error);
  EXPECT_EQ(testing_support::readFile(at("to.txt")), "old");
  FileUtil::CopyFile(at("from.txt"), at("to.txt"), true);
  EXPECT_EQ(testing_support::readFile(at("to.txt")), "new");
  // Missing target folders are created, even with overwriting off.
  FileUtil::CopyFile(at("from.txt"), at("deep/er/copy.txt"), false);
  EXPECT_EQ(testing_support::readFile(at("deep/er/copy.txt")), "new");
  EXPECT_THROW(FileUtil::CopyFile(at("none.txt"), at("x.txt"), true), std::runtime_error);
}

// The flag says whether the path names a file. With true, just the parent "d/e" is made and
// nothing is created at the file's own path.
TEST_F(FileUtilTest, MakeDirsMakesTheFolderOrTheFilesFolder) {
  FileUtil::MakeDirs(at("a/b/c"), false);
  EXPECT_TRUE(std::filesystem::is_directory(at("a/b/c")));
  FileUtil::MakeDirs(at("d/e/file.txt"), true);
  EXPECT_TRUE(std::filesystem::is_directory(at("d/e")));
  EXPECT_FALSE(std::filesystem::exists(at("d/e/file.txt")));
}

TEST_F(FileUtilTest, FileNamesAndExtensions) {
  // Both slash kinds separate folders, and the extension runs from the last dot of the name:
  // "c.tar.gz" gives ".gz", the dot in "dir.d" does not count, and a trailing dot gives no
  // extension.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"a/b/c.txt", "c.txt", ".txt"},  {"c.tar.gz", "c.tar.gz", ".gz"}, {"dir.d/file", "file", ""},
      {"a\\b\\c.lua", "c.lua", ".lua"}, {"trailing.", "trailing.", ""},  {"", "", ""},
  };
  for (const auto& [path, name, ext] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(FileUtil::GetFileName(path), name);
    EXPECT_EQ(FileUtil::GetExtension(path), ext);
  }
}

// Requests that cannot start return false but still call back at once with null. Requests that do
// start return true where they return anything, and answer on a later frame, with null if the load
// failed.
TEST_F(FileUtilTest, BackgroundLoadsCallBackExactlyOnceOnALaterFrame) {
  content.write("Resources/Hello.txt", "hi");
  package("shoppanel", {{"Icon", engine::AssetKind::Text, "i.txt", "icon"}});
  const std::string packageFile = (dataPath() / "shoppanel").string();
  const std::string packageBytes = testing_support::readFile(packageFile);
  engine::AssetPackage* shop = nullptr;

  std::vector<std::string> calls;
  // `what` is captured by value because the returned callback outlives this call; `calls` lives
  // for the whole test and is captured by reference.
  auto record = [&](const std::string& what) {
    return [&calls, what](engine::Object* o) {
      calls.push_back(what + "=" + (o ? assets_test::AssetsTest::textOf(o) : std::string("nil")));
    };
  };
  // The answers that come at once.
  EXPECT_FALSE(FileUtil::LoadAssetAsync(nullptr, "Icon", record("asset of nothing")));
  EXPECT_FALSE(FileUtil::LoadFromMemoryAsync("", record("no bytes")));
  EXPECT_FALSE(FileUtil::LoadFromFileAsync("", record("no path")));
  EXPECT_EQ(calls, (std::vector<std::string>{"asset of nothing=nil", "no bytes=nil", "no path=nil"}));
  calls.clear();

  EXPECT_TRUE(FileUtil::LoadFromFileAsync(packageFile, [&](engine::Object* o) {
    shop = dynamic_cast<engine::AssetPackage*>(o);
    calls.push_back(shop ? "file=" + shop->name() : "file=nil");
  }));
  FileUtil::LoadAsync("Hello", record("resource"));
  FileUtil::LoadAsync("Missing", record("missing resource"));
  ResourcesUtil::LoadAsync("Hello", record("resources util"));
  EXPECT_TRUE(calls.empty()) << "nothing completes within the call";
  // One frame is enough for all four, and they answer in the order of the requests.
  tw.frames(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"file=shoppanel", "resource=hi", "missing resource=nil", "resources util=hi"}));
  ASSERT_NE(shop, nullptr);
  EXPECT_EQ(FileUtil::GetLoadedAssetBundles("shoppanel"), shop);
  EXPECT_EQ(FileUtil::GetLoadedAssetBundles("shop"), nullptr) << "the name must match exactly";

  calls.clear();
  EXPECT_TRUE(FileUtil::LoadAssetAsync(shop, "Icon", record("asset")));
  EXPECT_TRUE(FileUtil::LoadAssetAsync(shop, "Nothing", record("no asset")));
  {
    // The same package again: the loaded one answers.
    engine::log::Capture log;
    EXPECT_TRUE(FileUtil::LoadFromMemoryAsync(packageBytes, [&](engine::Object* o) { calls.push_back(o == shop ? "memory=same" : "memory=other"); }));
    // Bytes that are no package still count as a started request, so the result is true and the
    // failure shows as null in the callback.
    EXPECT_TRUE(FileUtil::LoadFromMemoryAsync("junk", record("junk")));
    tw.frames(5);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"asset=icon", "no asset=nil", "memory=same", "junk=nil"}));
}

TEST_F(FileUtilTest, TemplatesComeFromTheLookupElseFromBuiltInResources) {
  content.write("Resources/views/Board.json", R"({"name": "Board"})");
  // Without a script host the script lookup answers nothing, so the built-in template is used.
  engine::GameObject* fromResources = FileUtil::load("views/Board");
  ASSERT_NE(fromResources, nullptr);
  EXPECT_EQ(fromResources->name(), "Board");

  engine::GameObject* fromLookup = engine::GameObject::create("FromLookup");
  // The lookup hands over the object's id, and load must resolve it to that same object and not to
  // a copy.
  FileUtil::setTemplateLookup([&](const std::string&) { return engine::Value(fromLookup->id()); });
  EXPECT_EQ(FileUtil::load("views/Board"), fromLookup);
  // An answer that is no object counts as no answer; since no built-in "views/None" exists either,
  // the result is null.
  FileUtil::setTemplateLookup([](const std::string&) { return engine::Value("not an object"); });
  EXPECT_EQ(FileUtil::load("views/None"), nullptr);
}

TEST_F(FileUtilTest, ResourcesUtilLoadsBuiltInResourcesTypedOrNot) {
  content.write("Resources/ui/Logo.txt", "logo");
  EXPECT_EQ(textOf(ResourcesUtil::Load("ui/Logo")), "logo");
  EXPECT_EQ(textOf(ResourcesUtil::Load("ui/Logo", *engine::registry().find<engine::TextAsset>())), "logo");
  // The resource exists but is a text, so asking for a GameObject gives null and not an object of
  // the wrong type.
  EXPECT_EQ(ResourcesUtil::Load("ui/Logo", *engine::registry().find<engine::GameObject>()), nullptr);
  EXPECT_EQ(ResourcesUtil::Load("ui/None"), nullptr);
}

}  // namespace
