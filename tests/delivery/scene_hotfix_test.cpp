// Scene hotfixes end to end on loopback content servers: the range and the sizes, the archive names,
// the fall-back to the next content server, signatures, and batch order when packages share files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "delivery/content_signature.h"
#include "delivery/delivery_types.h"
#include "delivery/scene_hotfix.h"
#include "delivery/thread_manager.h"
#include "delivery/upk_folder_change.h"
#include "delivery/web_client_manager.h"
#include "engine/content/settings.h"
#include "engine/core/log.h"
#include "frame/app_const.h"
#include "frame/event_manager.h"
#include "frame/facade.h"
#include "frame/game_manager.h"
#include "frame/manager_name.h"
#include "frame/util.h"
#include "tests/frame/frame_fixture.h"
#include "tests/support/http_server.h"

namespace {

namespace fs = std::filesystem;
using delivery::UPKFolderChange;
using testing_support::HttpReply;
using testing_support::HttpServer;
using testing_support::readFile;
using testing_support::TempDir;

// Drives scene hotfix requests from the event bus to the unpacked files, with local HTTP servers
// in place of the content servers. The fixture starts the managers a hotfix needs, publishes
// packed and signed archives, and records the events that come back. A test publishes its
// packages, calls DownloadSceneHotfix on the bus, steps frames until the last package is unpacked
// or the request has failed, and then compares events, server requests and files on disk. The
// service table is shared by the process, so the fixture saves it at the start and puts it back at
// the end.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// One recorded bus event; the values keep the order in which the bus passed them.
struct Event {
  std::string name;
  engine::ValueList values;
};

struct SceneHotfixTest : frame_test::FrameTest {
  // Copied while the members are initialised, before the constructor body replaces the table.
  frame::GameManagerServices savedServices = frame::GameManager::services();
  HttpServer serverA, serverB;
  TempDir dir;
  // Made anew for each test; the public half goes into the settings and the secret half signs what
  // publish() serves.
  delivery::SigningKeyPair keys = delivery::generateSigningKeyPair();
  std::unique_ptr<engine::SettingsScope> settings;
  frame::EventManager* bus = nullptr;
  frame::GameManager* gm = nullptr;
  std::vector<Event> events;
  engine::log::Capture log;

  SceneHotfixTest() {
    delivery::registerDeliveryTypes();
    // Only the hotfix entry of the delivery: the start-up's own entries would reach for servers.
    const auto downloadHotfix = frame::GameManager::services().downloadHotfix;
    // The entry is copied out above because this assignment clears the whole table.
    frame::GameManager::services() = {};
    frame::GameManager::services().downloadHotfix = downloadHotfix;

    engine::Settings s;
    // Yields {"content_public_key": "<base64 key>"}; the raw strings spare escaping the quotes of
    // the JSON.
    s.overlayText(R"({"content_public_key": ")" + delivery::encodeBase64(keys.publicKey) + R"("})", "test");
    settings = std::make_unique<engine::SettingsScope>(std::move(s));

    tw->platform().dataFolder = (dir.path() / "data").string();
    tw->platform().overrideReachability(engine::Reachability::ViaLocalAreaNetwork);
    frame::AppFacade& facade = frame::AppFacade::Instance();
    facade.AddManager<delivery::WebClientManager>(frame::ManagerName::webclient);
    facade.AddManager<frame::EventManager>(frame::ManagerName::Event);
    bus = facade.GetManager<frame::EventManager>(frame::ManagerName::Event);
    facade.AddManager<frame::GameManager>(frame::ManagerName::Game);
    gm = facade.GetManager<frame::GameManager>(frame::ManagerName::Game);
    // The address of each name serves as the listener's key, which keeps the four listeners of
    // this one owner apart.
    for (const char* name : {"DownloadSceneHotfix", "UnzipSceneHotfix", "UnzipActivity", "UpdateSceneHotfixError"})
      bus->addListener(name, frame::ManyParamsAction(this, reinterpret_cast<std::uintptr_t>(name),
                                                     [this, name](const engine::ValueList& v) {
                                                       events.push_back({name, v});
                                                     }));
    bus->addListener("DownloadZIPProgress", frame::ManyParamsAction(this, 1, [this](const engine::ValueList& v) {
                       // Progress is reported repeatedly for one download, so a pair is stored
                       // only when the index or the size differs from the last one. Both vectors
                       // grow together, so the empty check on progressIndex also guards
                       // sizes.back().
                       if (progressIndex.empty() || progressIndex.back() != v[3].asInt() || sizes.back() != v[2].asNumber()) {
                         progressIndex.push_back(v[3].asInt());
                         sizes.push_back(v[2].asNumber());
                       }
                     }));
    tw.frames(2);
    useServers({&serverA});
  }
  ~SceneHotfixTest() override {
    // Runs in the destructor body because the members, among them the temporary folder the workers
    // unpack into, are destroyed only after it.
    UPKFolderChange::WaitForWorkers();
    frame::GameManager::services() = savedServices;
  }

  // (index, size in MB) of each download, as its progress reports showed them.
  std::vector<std::int64_t> progressIndex;
  std::vector<double> sizes;

  // Makes these servers the content servers of the current version entry. The order of the list is
  // the order in which a failing request moves on, so {&serverA, &b} tries serverA first.
  void useServers(std::vector<HttpServer*> servers) {
    engine::ValueList cdn;
    for (auto* s : servers) cdn.emplace_back(s->url("/"));
    gm->setServerCfg(engine::ValueMap{{engine::Value("game"), engine::Value("demo")}});
    gm->setVersionEntry(engine::ValueMap{{engine::Value("cdn"), engine::Value(cdn)}});
  }

  fs::path dataPath() const { return fs::path(frame::Util::DataPath()); }

  // Packs `files` (unpacked path -> contents) into an archive and serves it signed as /<name>.upk.
  void publish(HttpServer& server, const std::string& name, const std::vector<std::pair<std::string, std::string>>& files,
               bool signedArchive = true) {
    // Needed only while packing: the server is given the archive's bytes, so the folder may vanish
    // on return.
    TempDir src;
    for (const auto& [path, text] : files) src.write("tree/" + path, text);
    // The archive lies beside "tree", not in it, so it does not become part of what is packed.
    const fs::path archive = src.path() / (name + ".upk");
    UPKFolderChange::PackFolder((src.path() / "tree").string(), archive.string());
    const std::string bytes = readFile(archive);
    server.reply("/" + name + ".upk", {.body = bytes});
    if (signedArchive)
      server.reply("/" + name + ".upk.sig", {.body = delivery::signContent(name + ".upk", bytesOf(bytes), keys.secretKey)});
  }

  template <class F>
  bool stepUntil(F cond) { return tw.framesUntil(cond); }
  std::vector<Event> named(const std::string& name) const {
    std::vector<Event> out;
    for (const auto& e : events)
      if (e.name == name) out.push_back(e);
    return out;
  }
  // The second value of an unzip event is "1" for the last package of a request and "0" for those
  // before it. It searches all recorded events, so a test that makes several requests must clear
  // the list between them, or an old event would end the wait at once.
  bool lastUnpacked() const {
    for (const auto& e : events)
      if ((e.name == "UnzipSceneHotfix" || e.name == "UnzipActivity") && e.values.size() == 2 && e.values[1] == engine::Value("1"))
        return true;
    return false;
  }
  bool failedForGood() const { return !named("UpdateSceneHotfixError").empty(); }
  // Every path requested, in order, without the query.
  std::vector<std::string> paths(const HttpServer& server) const {
    std::vector<std::string> out;
    // find() gives npos when there is no query, and substr then keeps the whole target.
    for (const auto& r : server.requests()) out.push_back(r.target.substr(0, r.target.find('?')));
    return out;
  }
  std::vector<std::string> archiveRequests(const HttpServer& server) const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) {
      const std::string path = r.target.substr(0, r.target.find('?'));
      // Signature requests end in ".upk.sig" and so are left out.
      if (path.ends_with(".upk")) out.push_back(path);
    }
    return out;
  }
};

TEST_F(SceneHotfixTest, ARangeIsFetchedInOrderWithItsSizesAndEveryPackageIsReported) {
  publish(serverA, "s5", {{"scene/five.txt", "5"}});
  publish(serverA, "s6", {{"scene/six.txt", "6"}});
  // The first number is the version already present and the second the last one wanted, so 4 and 6
  // fetch s5 and s6. Sizes are taken from the start of the list: s5 gets 1.5, s6 gets 2.0, and the
  // surplus 0.5 goes unused.
  bus->DownloadSceneHotfix(4, 6, engine::Value(engine::ValueList{1.5, 2.0, 0.5}), false, "");
  ASSERT_TRUE(stepUntil([&] { return lastUnpacked() || failedForGood(); }));

  EXPECT_EQ(archiveRequests(serverA), (std::vector<std::string>{"/s5.upk", "/s6.upk"}));
  EXPECT_EQ(named("DownloadSceneHotfix").size(), 2u);
  // The index counts packages within the request from 1; it is not the package number.
  EXPECT_EQ(progressIndex, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(sizes, (std::vector<double>{1.5, 2.0}));
  const auto unzipped = named("UnzipSceneHotfix");
  ASSERT_EQ(unzipped.size(), 2u);
  EXPECT_EQ(unzipped[0].values, (engine::ValueList{"5", "0"}));
  EXPECT_EQ(unzipped[1].values, (engine::ValueList{"6", "1"}));
  EXPECT_EQ(readFile(dataPath() / "scene" / "five.txt"), "5");
  EXPECT_EQ(readFile(dataPath() / "scene" / "six.txt"), "6");
  EXPECT_FALSE(fs::exists(dataPath() / "s5.upk")) << "archives are deleted once unpacked";
  EXPECT_FALSE(fs::exists(dataPath() / "s6.upk"));
  // The archive URL carries the cache value: fourteen digits of the local time.
  const std::string target = serverA.requests().front().target;
  // The signature suffix is optional in the pattern, so the check holds whichever of the two files
  // is asked for first.
  EXPECT_TRUE(std::regex_match(target, std::regex(R"(/s5\.upk(\.sig)?\?v=[0-9]{14})"))) << target;
}

// The start-up's worker gave up on an optional package; a hotfix request lifts that, so a later
// update of this run is not abandoned before it starts.
TEST_F(SceneHotfixTest, AHotfixRequestClearsTheUpdateWorkersAbandonFlag) {
  frame::AppFacade::Instance().AddManager<delivery::ThreadManager>(frame::ManagerName::Thread);
  auto* worker = frame::AppFacade::Instance().GetManager<delivery::ThreadManager>(frame::ManagerName::Thread);
  ASSERT_NE(worker, nullptr);
  worker->setSignature(delivery::ContentSignature({}, true));
  serverA.reply("/9.zip", {.status = 404});
  // Optional (content version 9 above the highest mandatory one, 0): three failures abandon it.
  worker->AddEvent({"UpdateDownload", {serverA.url("/9.zip"), (dir.path() / "9.zip").string(), 9, 0}},
                   [](const delivery::NotiData&) {});
  // The flag must be seen set first, otherwise the check after the request would prove nothing.
  ASSERT_TRUE(stepUntil([&] { return worker->isStopDownload(); }));

  publish(serverA, "s5", {{"scene/five.txt", "5"}});
  bus->DownloadSceneHotfix(4, 5, engine::Value(engine::ValueList{1.0}), false, "");
  // No frame is stepped in between, so the request itself has to lift the flag before it returns.
  EXPECT_FALSE(worker->isStopDownload());
  ASSERT_TRUE(stepUntil([&] { return lastUnpacked() || failedForGood(); }));
  EXPECT_EQ(readFile(dataPath() / "scene" / "five.txt"), "5");
}

TEST_F(SceneHotfixTest, NamesAndNumbersOfARequest) {
  struct Case {
    const char* what;
    int present, last;
    std::string name;
    std::vector<std::string> fetched;
    std::vector<Event> reported;
  };
  publish(serverA, "x", {{"scene/x.txt", "x"}});
  publish(serverA, "s1001", {{"act/a.txt", "a"}});
  // An explicit name replaces only the archive's name: the event still reports 5, the number from
  // the range. Package 1001 is reported through UnzipActivity instead of UnzipSceneHotfix. An
  // empty range stays silent, while 0 to 5000 is refused with an error and no archive request.
  const std::vector<Case> cases{
      {"explicit name", 4, 5, "x", {"/x.upk"}, {{"UnzipSceneHotfix", {"5", "1"}}}},
      {"activity package", 1000, 1001, "", {"/s1001.upk"}, {{"UnzipActivity", {"1001", "1"}}}},
      {"nothing to fetch", 4, 4, "", {}, {}},
      {"a range too large to be meant", 0, 5000, "", {}, {{"UpdateSceneHotfixError", {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the previous case's final event would satisfy lastUnpacked() immediately.
    events.clear();
    // The server's request list keeps growing over the cases, so each case compares only what was
    // added after this count.
    const auto before = archiveRequests(serverA).size();
    bus->DownloadSceneHotfix(c.present, c.last, engine::Value(engine::ValueList{1.0}), false, c.name);
    if (c.reported.empty())
      tw.frames(10);
    else
      ASSERT_TRUE(stepUntil([&] { return lastUnpacked() || failedForGood(); }));
    const auto all = archiveRequests(serverA);
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), c.fetched);
    std::vector<Event> reported;
    for (const auto& e : events)
      if (e.name != "DownloadSceneHotfix") reported.push_back(e);
    // Stops the test on a mismatch, because the loop below indexes both lists by the same count.
    ASSERT_EQ(reported.size(), c.reported.size());
    for (std::size_t i = 0; i < reported.size(); ++i) {
      EXPECT_EQ(reported[i].name, c.reported[i].name);
      EXPECT_EQ(reported[i].values, c.reported[i].values);
    }
  }
}

TEST_F(SceneHotfixTest, AFailureRestartsTheWholeRangeOnTheNextContentServer) {
  // Server A lacks the second of three packages; server B has all or, in the second case, none.
  for (const char* n : {"s5", "s7"}) publish(serverA, n, {{std::string("scene/") + n + ".txt", "A"}});
  struct Case {
    const char* what;
    bool bHasThem;
  };
  for (const Case c : {Case{"the next server has them", true}, Case{"no server has them", false}}) {
    SCOPED_TRACE(c.what);
    // A new server for each case starts with an empty request list, while serverA's carries over
    // and needs the beforeA offset.
    HttpServer b;
    if (c.bHasThem)
      for (const char* n : {"s5", "s6", "s7"}) publish(b, n, {{std::string("scene/") + n + ".txt", "B"}});
    useServers({&serverA, &b});
    events.clear();
    const auto beforeA = paths(serverA).size();
    bus->DownloadSceneHotfix(4, 7, engine::Value(engine::ValueList{1.0, 1.0, 1.0}), false, "");
    ASSERT_TRUE(stepUntil([&] { return lastUnpacked() || failedForGood(); }));
    tw.frames(5);
    const auto a = paths(serverA);
    // s5 once, then s6 three times (the first try and two retries; its signature is missing), never s7.
    EXPECT_EQ(std::vector<std::string>(a.begin() + static_cast<long>(beforeA), a.end()),
              (std::vector<std::string>{"/s5.upk.sig", "/s5.upk", "/s6.upk.sig", "/s6.upk.sig", "/s6.upk.sig"}));
    if (c.bHasThem) {
      // The second server is asked for s5 again although serverA had delivered it: the range
      // starts over instead of resuming at s6.
      EXPECT_EQ(archiveRequests(b), (std::vector<std::string>{"/s5.upk", "/s6.upk", "/s7.upk"}));
      const auto unzipped = named("UnzipSceneHotfix");
      ASSERT_EQ(unzipped.size(), 3u) << "each package once, though s5 was fetched twice";
      EXPECT_EQ(unzipped[2].values, (engine::ValueList{"7", "1"}));
      EXPECT_EQ(readFile(dataPath() / "scene" / "s5.txt"), "B");
      EXPECT_TRUE(named("UpdateSceneHotfixError").empty());
    } else {
      EXPECT_EQ(named("UpdateSceneHotfixError").size(), 1u);
      // Although s5 arrived, it is not unpacked either; unpacking waits until the whole range has
      // been downloaded.
      EXPECT_TRUE(named("UnzipSceneHotfix").empty());
    }
  }
}

TEST_F(SceneHotfixTest, AnArchiveWithoutAValidSignatureCountsAsAFailedDownload) {
  publish(serverA, "s5", {{"scene/evil.lua", "os.exit()"}}, false);
  // The key and the name are right but the signed bytes are not those of the archive, so it is the
  // content check that must fail.
  serverA.reply("/s5.upk.sig", {.body = delivery::signContent("s5.upk", bytesOf("other bytes"), keys.secretKey)});
  bus->DownloadSceneHotfix(4, 5, engine::Value(engine::ValueList{1.0}), false, "");
  ASSERT_TRUE(stepUntil([&] { return lastUnpacked() || failedForGood(); }));
  EXPECT_EQ(named("UpdateSceneHotfixError").size(), 1u);
  EXPECT_TRUE(named("UnzipSceneHotfix").empty());
  EXPECT_FALSE(fs::exists(dataPath() / "s5.upk"));
  // The folder exists only if something was unpacked, so its absence shows that the archive was
  // rejected before that step.
  EXPECT_FALSE(fs::exists(dataPath() / "scene"));
}

TEST_F(SceneHotfixTest, PackagesOfABatchThatShareFilesAreAppliedInBatchOrder) {
  // The first package is large, so an unpack that does not wait for it would finish second.
  publish(serverA, "s5", {{"a/big.bin", std::string(16 << 20, 'b')}, {"a/z_shared.txt", "five"}});
  publish(serverA, "s6", {{"a/z_shared.txt", "six"}});
  bus->DownloadSceneHotfix(4, 6, engine::Value(engine::ValueList{16.0, 0.1}), false, "");
  ASSERT_TRUE(stepUntil([&] { return named("UnzipSceneHotfix").size() == 2; }));
  EXPECT_EQ(readFile(dataPath() / "a" / "z_shared.txt"), "six");
  const auto unzipped = named("UnzipSceneHotfix");
  // The events must follow batch order too, not just the final state of the shared file.
  EXPECT_EQ(unzipped[0].values[0], engine::Value("5"));
  EXPECT_EQ(unzipped[1].values[0], engine::Value("6"));
}

TEST_F(SceneHotfixTest, WithoutAServerConfigurationTheFallbackContentUrlIsUsed) {
  // The constructor has already pointed the game manager at serverA, so both the configuration and
  // the entry are cleared to leave no content list. Only serverB has s3, and AppConst::WebUrl is
  // the one place that names it.
  gm->setServerCfg(engine::Value());
  gm->setVersionEntry(engine::Value());
  frame::AppConst::WebUrl = serverB.url("/");
  publish(serverB, "s3", {{"scene/three.txt", "3"}});
  bus->DownloadSceneHotfix(2, 3, engine::Value(engine::ValueList{0.5}), false, "");
  ASSERT_TRUE(stepUntil([&] { return lastUnpacked() || failedForGood(); }));
  EXPECT_EQ(archiveRequests(serverB), (std::vector<std::string>{"/s3.upk"}));
  EXPECT_EQ(readFile(dataPath() / "scene" / "three.txt"), "3");
}

}  // namespace
