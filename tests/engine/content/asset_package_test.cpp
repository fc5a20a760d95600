/*
 * Builds small asset packages in a temporary folder, loads them from file, memory or in the
 * background, and checks how assets are looked up, decoded, released and refused. The packages
 * loaded, the decoders, the built-in resources and the Awake count are shared by the whole
 * process, so the fixture resets them around each test. Tests that install a decoder put the empty
 * one back themselves. Damaged input is made either by zipping raw entries or by patching the
 * bytes of a good package.
 */
#include "engine/content/asset_package.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <zip.h>

#include "engine/content/builtin_resources.h"
#include "engine/content/scene_loader.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "tests/support/test_world.h"

using namespace engine;

namespace {

// Counts Awake calls, so a test sees whether a template's hooks ran.
class AwakeCounter : public Behaviour {
 public:
  // Shared by all instances, so the fixture sets it to 0 before each test.
  static inline int awakes = 0;
  int power = 0;
  void Awake() override { ++awakes; }
  static void bind(TypeRegistry::Builder<AwakeCounter>& c) {
    c.base<Behaviour>();
    c.field("power", &AwakeCounter::power);
  }
};

// Each part proves something: the name differs from the asset name, so a template that took it
// would show; power is 7 where the default is 0, so the field must have been read; the child gives
// a copy something to find.
const std::string kTemplate =
    R"({"name": "ignored", "components": [{"type": "AwakeCounter", "fields": {"power": 7}}], "children": [{"name": "Button"}]})";

// Binary mode keeps the zip bytes as they are on every platform. A file that cannot be opened
// gives an empty string, not an error.
std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct AssetPackageTest : ::testing::Test {
  testing_support::TestWorld tw;
  testing_support::TempDir dir;

  AssetPackageTest() {
    registerAssetPackageTypes();
    // Audio stays raw here whichever suite installed the audio decoder before in this process.
    AssetDecoders::set(AssetKind::AudioClip, {});
    registry().add<AwakeCounter>("AwakeCounter");
    AwakeCounter::awakes = 0;
    // Built-in resources are looked up in the Resources folder below this one, which is where the
    // tests write them.
    tw->platform().contentFolder = dir.str();
  }
  ~AssetPackageTest() override {
    // The order matters for what earlier steps left behind: the first call drops the packages with
    // their objects, the second releases objects whose package went earlier through Unload(false).
    // This body runs before the members are destroyed, so the world and the folder still exist.
    AssetPackage::UnloadAllAssetBundles(true);
    AssetPackage::UnloadUnusedAssets();
    BuiltinResources::UnloadAll();
  }

  // The file name and the package name are independent; loaded packages are told apart by the
  // second. An existing file is written over, and a refusal by the writer passes through to the
  // test as AssetPackageError.
  std::filesystem::path write(const std::string& file, const std::string& name, const std::vector<AssetInput>& assets) {
    auto p = dir.path() / file;
    writeAssetPackage(p, name, assets);
    return p;
  }
  std::filesystem::path shop() {
    // One asset of each kind. The length 8 is given for the clip because a plain literal would end
    // at the first zero byte and leave 4 bytes.
    return write("shop.pkg", "shoppanel",
                 {{"ShopPanel", AssetKind::Template, "ui/ShopPanel.json", kTemplate},
                  {"Notes", AssetKind::Text, "notes.txt", "line one\nline two"},
                  {"Click", AssetKind::AudioClip, "click.wav", std::string("RIFF\0\0\0\0", 8)}});
  }
};

TEST_F(AssetPackageTest, AssetsAreFoundByNameOrEntryAndDecodedOnce) {
  AssetPackage* p = AssetPackage::LoadFromFile(shop());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name(), "shoppanel");
  EXPECT_EQ(p->GetAllAssetNames(), (std::vector<std::string>{"ShopPanel", "Notes", "Click"}));

  auto* prefab = p->LoadAsset<GameObject>("ShopPanel");
  ASSERT_NE(prefab, nullptr);
  // The template keeps its asset name and its saved fields, and none of its hooks ran.
  EXPECT_EQ(prefab->name(), "ShopPanel");
  EXPECT_EQ(prefab->GetComponent<AwakeCounter>()->power, 7);
  EXPECT_EQ(AwakeCounter::awakes, 0);
  // Comparing pointers, not contents, is what shows that the template was decoded once: a second
  // decode would give another object.
  EXPECT_EQ(p->LoadAsset("shoppanel"), prefab) << "names ignore case";
  EXPECT_EQ(p->LoadAsset("ui/ShopPanel.json"), prefab) << "the entry path finds it too";

  auto* notes = p->LoadAsset<TextAsset>("Notes");
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->text(), "line one\nline two");
  EXPECT_EQ(p->LoadAsset<GameObject>("Notes"), nullptr) << "a typed load refuses another class";
  auto* clip = p->LoadAsset<RawAsset>("Click");
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->kind, AssetKind::AudioClip);
  // All 8 bytes must arrive, the four zeros at the end included.
  EXPECT_EQ(clip->bytes.size(), 8u);
  EXPECT_EQ(p->LoadAsset("Missing"), nullptr);

  // Copies are live: their hooks run, the template stays as it was.
  GameObject* copy = Instantiate(prefab);
  // The count goes from 0 to 1 for the copy alone, since loading the template left it at 0.
  EXPECT_EQ(AwakeCounter::awakes, 1);
  EXPECT_NE(copy->transform()->Find("Button"), nullptr);
}

TEST_F(AssetPackageTest, LoadedPackagesAreListedAndUnloadedWithOrWithoutTheirObjects) {
  AssetPackage* p = AssetPackage::LoadFromFile(shop());
  // A Ref watches its object without keeping it alive. That is why the release further down can
  // free both assets while these Refs still exist, and why each then reads as false.
  Ref<AssetPackage> ref(p);
  Ref<Object> prefab(p->LoadAsset("ShopPanel"));
  Ref<Object> notes(p->LoadAsset("Notes"));
  EXPECT_EQ(AssetPackage::findLoaded("shoppanel"), p);
  EXPECT_EQ(AssetPackage::GetAllLoadedAssetBundles().size(), 1u);

  p->Unload(false);
  EXPECT_FALSE(ref) << "an unloaded package reads as missing";
  EXPECT_EQ(AssetPackage::findLoaded("shoppanel"), nullptr);
  EXPECT_TRUE(prefab && notes) << "objects stay without unloadAllLoadedObjects";
  // Two, not three: Click was never loaded, so there is no object of it to release.
  EXPECT_EQ(AssetPackage::UnloadUnusedAssets(), 2u);
  EXPECT_FALSE(prefab || notes) << "nothing held them, so they were released";

  // With its objects: they go at once, even while a holder keeps the memory.
  AssetPackage* again = AssetPackage::LoadFromFile(shop());
  DecodedAsset held;
  // The decoder keeps a second shared owner of the asset in held, so the test can tell an unloaded
  // object from freed memory.
  AssetDecoders::set(AssetKind::Text, [&held](const AssetSource& s) {
    auto t = std::make_shared<TextAsset>();
    t->bytes = s.bytes;
    t->setType(registry().find<TextAsset>());
    held = {t, t.get()};
    return held;
  });
  Ref<Object> text(again->LoadAsset("Notes"));
  // The decoder refers to a local variable, so it must be gone before this test ends, or a later
  // text load would write to a dead object.
  AssetDecoders::set(AssetKind::Text, {});
  ASSERT_TRUE(text);
  again->Unload(true);
  EXPECT_FALSE(text);
  // One owner is left, held itself; a package that still kept its share would make it two.
  EXPECT_EQ(held.owner.use_count(), 1) << "the package let go of it";
}

TEST_F(AssetPackageTest, AReleaseKeepsAssetsThatSomethingHolds) {
  AssetPackage* p = AssetPackage::LoadFromFile(shop());
  DecodedAsset keep;
  // Same arrangement as in the test above, but here the extra owner stands for a user of the
  // asset: a release counts shared owners, not Refs.
  AssetDecoders::set(AssetKind::AudioClip, [&keep](const AssetSource& s) {
    auto r = std::make_shared<RawAsset>();
    r->bytes = s.bytes;
    r->setType(registry().find<RawAsset>());
    keep = {r, r.get()};
    return keep;
  });
  Ref<Object> clip(p->LoadAsset("Click"));
  AssetDecoders::set(AssetKind::AudioClip, {});
  p->Unload(false);
  EXPECT_EQ(AssetPackage::UnloadUnusedAssets(), 0u);
  EXPECT_TRUE(clip);
  // Dropping the last outside owner is the only change between the two releases, so the result
  // going from 0 to 1 comes from it alone.
  keep = {};
  EXPECT_EQ(AssetPackage::UnloadUnusedAssets(), 1u);
  EXPECT_FALSE(clip);
}

TEST_F(AssetPackageTest, ASecondPackageOfTheSameNameAnswersTheLoadedOne) {
  AssetPackage* first = AssetPackage::LoadFromFile(shop());
  log::Capture log;
  // The name inside the package decides, not the label "copy" or where the bytes came from. The
  // capture starts after the first load, so the message can only come from this one.
  EXPECT_EQ(AssetPackage::LoadFromMemory(readFile(shop()), "copy"), first);
  EXPECT_TRUE(log.contains("loaded already"));
  EXPECT_EQ(AssetPackage::GetAllLoadedAssetBundles().size(), 1u);
}

// Raw zip files for the cases the writer refuses to make.
std::string zipWith(const std::vector<std::pair<std::string, std::string>>& entries, const std::filesystem::path& file) {
  int err = 0;
  // Truncating lets all cases share one file: nothing from an earlier archive remains.
  zip_t* za = zip_open(file.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [name, bytes] : entries) {
    // With 0 as last argument libzip neither copies nor frees the bytes, so entries must stay
    // alive until zip_close, which is when they are read.
    zip_source_t* s = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
    zip_file_add(za, name.c_str(), s, ZIP_FL_OVERWRITE);
  }
  // The archive is written here, so the file can only be read back afterwards.
  zip_close(za);
  return readFile(file);
}

TEST_F(AssetPackageTest, BadPackagesAreRefusedWithTheirNameAndProblem) {
  const std::string good = readFile(shop());
  const auto tmp = dir.path() / "raw.zip";
  struct Case {
    const char* what;
    std::string bytes;
    const char* problem;
  };
  // Left open on purpose: each case adds its own asset array and the closing brace, so everything
  // before the array is valid and only the array can be at fault.
  const std::string idx = R"({"format":"luahost-asset-package","version":1,"name":"p","assets":)";
  // The cases go from the outside in: the bytes, the archive, the index, then the assets it lists.
  // In the duplicate case both entries exist, so the repeated name is the only problem.
  const Case cases[] = {
      {"empty", "", "empty"},
      {"not a zip", "hello, this is text", "not a package"},
      {"truncated", good.substr(0, good.size() / 2), "not a package"},
      {"no index", zipWith({{"a.txt", "x"}}, tmp), "no index.json"},
      {"index not JSON", zipWith({{"index.json", "{oops"}}, tmp), "malformed JSON"},
      {"number out of range", zipWith({{"index.json", R"({"version": 1e999})"}}, tmp), "malformed JSON"},
      {"wrong format", zipWith({{"index.json", R"({"format":"zip","version":1,"name":"p","assets":[]})"}}, tmp), "/format"},
      {"missing entry", zipWith({{"index.json", idx + R"([{"name":"A","type":"text","entry":"a.txt"}]})"}}, tmp),
       "names the entry \"a.txt\""},
      {"unknown type", zipWith({{"index.json", idx + R"([{"name":"A","type":"movie","entry":"a"}]})"}, {"a", "x"}}, tmp),
       "unknown type \"movie\""},
      {"duplicate name", zipWith({{"index.json", idx + R"([{"name":"A","type":"text","entry":"a"},{"name":"A","type":"text","entry":"b"}]})"},
                                  {"a", "x"}, {"b", "y"}}, tmp),
       "used twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      AssetPackage::LoadFromMemory(c.bytes, "bad.pkg");
      ADD_FAILURE() << "accepted";
    } catch (const AssetPackageError& e) {
      EXPECT_NE(std::string(e.what()).find("bad.pkg"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
    }
    // A refused package must not stay listed, or it would answer later loads of its name.
    EXPECT_TRUE(AssetPackage::GetAllLoadedAssetBundles().empty());
  }
}

TEST_F(AssetPackageTest, ADamagedEntryOrTemplateFailsTheLoadOfThatAsset) {
  write("t.pkg", "t", {{"Broken", AssetKind::Template, "b.json", R"({"components": [{"type": "NoSuchType"}]})"},
                       {"Big", AssetKind::Text, "big.txt", std::string(4096, 'a')}});
  std::string bytes = readFile(dir.path() / "t.pkg");
  // Corrupt the compressed data of big.txt (it compresses to a few bytes after its local header).
  const auto at = bytes.find("big.txt");
  // The 7 below is the length of "big.txt", so with the data right behind the name the changed
  // bytes are the third and fourth of the compressed data. The headers stay whole.
  ASSERT_NE(at, std::string::npos);
  bytes[at + 7 + 2] ^= 0x5a;
  bytes[at + 7 + 3] ^= 0x5a;
  // The load itself succeeds: both problems appear only when the asset concerned is asked for.
  AssetPackage* p = AssetPackage::LoadFromMemory(bytes, "t.pkg");
  try {
    p->LoadAsset("Broken");
    ADD_FAILURE() << "accepted";
  } catch (const AssetPackageError& e) {
    EXPECT_NE(std::string(e.what()).find("NoSuchType"), std::string::npos) << e.what();
  }
  EXPECT_THROW(p->LoadAsset("Big"), AssetPackageError);
}

// Sets the uncompressed size that the zip headers (local and central) give for `entry`.
void claimSize(std::string& zip, const std::string& entry, std::uint32_t size) {
  // The name can also occur elsewhere, such as in the index, so a match is patched only when a
  // header signature stands at the right distance before it.
  for (auto at = zip.find(entry); at != std::string::npos; at = zip.find(entry, at + 1)) {
    // Zip numbers are little-endian, so the bytes are read from the last to the first: 50 4b 03 04
    // gives 0x04034b50.
    const auto sig = [&](std::size_t p, std::uint32_t want) {
      std::uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(zip[p + static_cast<std::size_t>(i)]);
      return v == want;
    };
    std::size_t field = 0;
    // A local header has 30 bytes before the name and the size at offset 22; a central one has 46
    // and 24. A name at 30 thus gives field 22. The length checks come first because the
    // subtraction would wrap around.
    if (at >= 30 && sig(at - 30, 0x04034b50)) field = at - 30 + 22;
    else if (at >= 46 && sig(at - 46, 0x02014b50)) field = at - 46 + 24;
    else continue;
    for (int i = 0; i < 4; ++i) zip[field + static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xff);
  }
}

TEST_F(AssetPackageTest, AnEntrySizeTheStoredBytesCannotHoldIsRefusedBeforeItIsReserved) {
  // Audio is stored as it is, text deflated; a run of one byte is what deflate shrinks the most.
  const std::string run(4 << 20, 'a');
  write("p.pkg", "p", {{"Song", AssetKind::AudioClip, "song.ogg", "OggS and a few bytes"},
                       {"Notes", AssetKind::Text, "notes.txt", "short notes"},
                       {"Run", AssetKind::Text, "run.txt", run}});
  const std::string good = readFile(dir.path() / "p.pkg");
  AssetPackage* ok = AssetPackage::LoadFromMemory(good, "good.pkg");
  // The limit must not refuse honest data: 4194304 equal bytes are close to the best ratio deflate
  // reaches and still have to be read in full.
  EXPECT_EQ(ok->readEntry(*ok->find("Run")), run);
  // Needed because the altered copies below carry the same package name; with this one loaded,
  // they would be answered with it and never be read.
  ok->Unload(true);

  for (const char* entry : {"song.ogg", "notes.txt"}) {
    SCOPED_TRACE(entry);
    std::string bytes = good;
    claimSize(bytes, entry, (1u << 30) - 1);
    AssetPackage* p = AssetPackage::LoadFromMemory(bytes, "lying.pkg");
    try {
      (void)p->readEntry(*p->find(entry));
      ADD_FAILURE() << "read";
    } catch (const AssetPackageError& e) {
      EXPECT_NE(std::string(e.what()).find("declares 1073741823 bytes, more than its"), std::string::npos) << e.what();
    }
    p->Unload(true);
  }
}

TEST_F(AssetPackageTest, ManifestDependenciesAreTransitiveDependenciesFirstAndSurviveCycles) {
  auto m = AssetManifest::parse(R"({"packages": {
      "a": ["b", "c"], "b": ["d"], "c": ["d", "a"], "d": []},
      "variants": ["base.hd", "base.sd"]})", "m.json");
  // Each package comes after what it needs: b brings d first, then b, then c, whose d is already
  // listed. The cycle back to a is dropped, since a package is not its own dependency.
  EXPECT_EQ(m->GetAllDependencies("a"), (std::vector<std::string>{"d", "b", "c"}));
  EXPECT_EQ(m->GetAllDependencies("c"), (std::vector<std::string>{"d", "b", "a"}));
  EXPECT_EQ(m->GetDirectDependencies("c"), (std::vector<std::string>{"d", "a"}));
  EXPECT_TRUE(m->GetAllDependencies("unknown").empty());
  EXPECT_EQ(m->GetAllAssetBundlesWithVariant(), (std::vector<std::string>{"base.hd", "base.sd"}));

  // One fault each: an array on top, no packages, a dependency list that is a string, a dependency
  // that is a number, variants that are a string, and a number out of range.
  for (const char* bad : {R"([1,2])", R"({"deps": {}})", R"({"packages": {"a": "b"}})", R"({"packages": {"a": [1]}})",
                          R"({"packages": {}, "variants": "x"})", R"({"packages": {}, "n": 1e999})"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(AssetManifest::parse(bad, "m.json"), ContentError);
  }
}

TEST_F(AssetPackageTest, BuiltInResourcesLoadByPathWithoutExtensionTypedOrNot) {
  dir.write("Resources/abResources/Icon.txt", "icon text");
  dir.write("Resources/abResources/Icon.json", R"({"name": "Icon"})");
  dir.write("Resources/Broken.json", "{");

  // Sorted by file name, the template (.json) comes before the text.
  Object* any = BuiltinResources::Load("abResources/Icon");
  ASSERT_NE(any, nullptr);
  EXPECT_NE(dynamic_cast<GameObject*>(any), nullptr);
  // The typed load passes over the template of the same path and goes on to the text.
  auto* text = BuiltinResources::Load<TextAsset>("abResources/Icon");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "icon text");
  EXPECT_EQ(BuiltinResources::Load<TextAsset>("abResources/Icon"), text) << "the same object again";
  EXPECT_EQ(BuiltinResources::Load("abResources/Nothing"), nullptr);
  // Resolved as a plain path this would reach the existing Icon files, so null shows that the path
  // itself is refused.
  EXPECT_EQ(BuiltinResources::Load("../Resources/abResources/Icon"), nullptr) << "no way out of the folder";
  {
    log::Capture log;
    EXPECT_EQ(BuiltinResources::Load("Broken"), nullptr);
    EXPECT_TRUE(log.contains("Broken.json"));
  }

  Ref<Object> held(text);
  // The template and the text; Broken never became an object. The Ref does not count as a holder.
  EXPECT_EQ(BuiltinResources::UnloadUnusedAssets(), 2u);
  EXPECT_FALSE(held);
}

TEST_F(AssetPackageTest, BackgroundLoadsCompleteOnceOnALaterFrame) {
  dir.write("Resources/Hello.txt", "hi");
  const auto file = shop();
  std::vector<std::pair<std::string, std::int64_t>> done;
  const std::int64_t calledAt = tw->time().frameCount;
  BuiltinResources::LoadAsync("Hello", nullptr, [&](Object* o) {
    done.emplace_back(o ? "resource" : "no resource", tw->time().frameCount);
  });
  AssetPackage::LoadFromFileAsync(file, [&](AssetPackage* p) {
    done.emplace_back(p ? "package" : "no package", tw->time().frameCount);
    // Asked for inside a callback, so it joins the queue only once the package has completed.
    AssetPackage::LoadAssetAsync(p, "Notes", nullptr, [&](Object* o) {
      done.emplace_back(o ? "asset" : "no asset", tw->time().frameCount);
    });
  });
  {
    log::Capture log;
    AssetPackage::LoadFromMemoryAsync("junk", "junk.pkg", [&](AssetPackage* p) {
      done.emplace_back(p ? "junk package" : "no junk package", tw->time().frameCount);
    });
    EXPECT_TRUE(done.empty()) << "nothing completes within the call";
    // Run while the capture is active, because the junk package is reported when its load
    // completes, not when it is requested.
    tw.frames(3);
    EXPECT_TRUE(log.contains("junk.pkg"));
  }
  // An assertion, since the lines below index four elements. The first three completed in the
  // order of their calls.
  ASSERT_EQ(done.size(), 4u);
  EXPECT_EQ(done[0].first, "resource");
  EXPECT_EQ(done[1].first, "package");
  EXPECT_EQ(done[2].first, "no junk package");
  EXPECT_EQ(done[3].first, "asset");
  for (const auto& [what, frame] : done) EXPECT_GT(frame, calledAt) << what;
  EXPECT_GT(done[3].second, done[1].second) << "the asset load asked for in a callback waits another frame";
}

TEST_F(AssetPackageTest, TheWriterRefusesDuplicateNamesAndTheReservedEntry) {
  // In turn: one name for two entries, one entry for two names, the entry that holds the package's
  // own index, and an empty package name.
  EXPECT_THROW(write("d.pkg", "d", {{"A", AssetKind::Text, "a", "1"}, {"A", AssetKind::Text, "b", "2"}}), AssetPackageError);
  EXPECT_THROW(write("d.pkg", "d", {{"A", AssetKind::Text, "a", "1"}, {"B", AssetKind::Text, "a", "2"}}), AssetPackageError);
  EXPECT_THROW(write("d.pkg", "d", {{"A", AssetKind::Text, "index.json", "1"}}), AssetPackageError);
  EXPECT_THROW(write("d.pkg", "", {}), AssetPackageError);
}

}  // namespace
