// The start-up's content delivery against real loopback servers: reachability and mirror swap, the
// configuration fetch and its fallbacks, first-run extraction, the version check, the update with its
// count and download passes, the mobile-data prompt, the unpacking and what is recorded.
#include "tests/delivery/update_fixture.h"

namespace {

using namespace update_test;
using delivery::ContentUpdate;

TEST_F(UpdateTest, FirstRunExtractsThenAppliesBothPackagesInOrder) {
  publish(config, "/c0", configDoc({cdnUrlA(), cdnUrlB()}));
  release(cdnA, "/a/", {"4|4|0|10|1.0.0.161", "5|5|1|20|1.0.0.162"}, {{4, packageFor(4)}, {5, packageFor(5)}});
  start();
  ASSERT_TRUE(runToScripts());
  EXPECT_EQ(seen, (std::vector<std::string>{"Loading:0", "Loading:1", "Loading:2", "DownloadZIP:2", "DownloadZIP:2",
                                            "ProgressGrow:"}));
  EXPECT_EQ(currVersion(), 5);
  EXPECT_EQ(frame::DataManager::store().GetString("GameVersion", ""), "1.0.0.162");
  EXPECT_EQ(frame::AppConst::game_version(), "1.0.0.162");
  EXPECT_EQ(frame::DataManager::store().GetString("chinese_user_flag", ""), "2");
  EXPECT_EQ(extra(), "extra = 5\n");
  EXPECT_TRUE(fs::exists(dataPath() / "added/4.txt"));
  EXPECT_TRUE(fs::exists(dataPath() / "commonprefabs/common.txt"));
  EXPECT_TRUE(log.contains("解包完成!!!"));
  EXPECT_TRUE(log.contains(">>>>>>>>>>>>>>> GameManager version is : 1.0.0.162"));
  EXPECT_EQ(requestsFor(cdnB, "/b/version.txt"), 0);
  EXPECT_TRUE(temporaryFiles().empty());
  // Every request carried a cache value.
  for (const auto& r : cdnA.requests()) EXPECT_NE(r.target.find("?v="), std::string::npos) << r.target;

  // The next start finds nothing to fetch and runs on the recorded content.
  start();
  ASSERT_TRUE(runToScripts());
  EXPECT_EQ(requestsFor(cdnA, "/a/4.zip"), 1);
  EXPECT_EQ(requestsFor(cdnA, "/a/5.zip"), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"Loading:0", "Loading:2", "ProgressGrow:"}));
  EXPECT_EQ(currVersion(), 5);
  EXPECT_EQ(frame::AppConst::game_version(), "1.0.0.162");
}

// The worker has every package of the pass queued at once, yet the loading screen hears them in
// turn: each "DownloadZIP" comes before any progress of its package, whose progress reaches 100
// before the next one is announced. The first run copies many files per frame, not one.
TEST_F(UpdateTest, QueuedPackagesAreAnnouncedInTurnAndFilesCopyManyPerFrame) {
  std::string list = "version.txt\nlua/Main.lua\nlua/Logic/Game.lua\nlua/Logic/Network.lua\nlua/Logic/Extra.lua\n"
                     "commonprefabs/common.txt\n";
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) {
    content.write("res/f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
    list += "res/f" + std::to_string(i) + ".txt\n";
  }
  content.write("files.txt", list);
  publish(config, "/c0", configDoc({cdnUrlA()}));
  release(cdnA, "/a/", {"4|4|0|100|1.0.0.161", "5|5|0|100|1.0.0.162", "6|6|0|100|1.0.0.163"},
          {{4, packageFor(4, 60 * 1024)}, {5, packageFor(5, 60 * 1024)}, {6, packageFor(6, 60 * 1024)}});
  start();
  std::vector<std::pair<char, std::int64_t>> heard;
  for (const char* n : {"DownloadZIP", "DownloadZIPProgress"})
    frame::LuaHelper::GetEventManager()->addListener(
        n, frame::ManyParamsAction(this, std::hash<std::string>{}(n) + 1, [&heard, n](const engine::ValueList& v) {
          heard.emplace_back(n[11] == 'P' ? 'P' : 'Z', v.empty() ? -1 : v[0].asInt());
        }));
  const std::int64_t firstFrame = tw->world().time().frameCount;
  ASSERT_TRUE(runUntil([&] { return fs::exists(dataPath() / ("res/f" + std::to_string(kFiles - 1) + ".txt")); }));
  EXPECT_LT(tw->world().time().frameCount - firstFrame, kFiles / 4);
  ASSERT_TRUE(runToScripts());
  EXPECT_EQ(currVersion(), 6);
  int announced = 0;
  std::int64_t last = 100;
  for (const auto& [kind, value] : heard) {
    if (kind == 'Z') {
      EXPECT_EQ(last, 100) << "package " << announced << " was announced before the one before it finished";
      EXPECT_EQ(value, 3);
      ++announced;
      last = -1;
    } else {
      EXPECT_GT(announced, 0) << "progress before the first announcement";
      EXPECT_GE(value, last);
      last = value;
    }
  }
  EXPECT_EQ(announced, 3);
  EXPECT_EQ(last, 100);
}

// A mandatory package that fails for good ends the pass: the packages queued behind it are not
// fetched from that server, and the next one delivers the whole update.
TEST_F(UpdateTest, AFailedMandatoryPackageDropsTheDownloadsQueuedBehindIt) {
  publish(config, "/c0", configDoc({cdnUrlA(), cdnUrlB()}));
  const std::vector<std::string> lines = {"4|4|1|10|1.0.0.161", "5|5|1|10|1.0.0.162", "6|6|1|10|1.0.0.163"};
  const std::map<int, std::string> packages = {{4, packageFor(4)}, {5, packageFor(5)}, {6, packageFor(6)}};
  release(cdnA, "/a/", lines, packages);
  release(cdnB, "/b/", lines, packages);
  cdnA.reply("/a/5.zip", {404});
  start();
  ASSERT_TRUE(runToScripts());
  EXPECT_EQ(requestsFor(cdnA, "/a/5.zip"), 3);
  EXPECT_EQ(requestsFor(cdnA, "/a/6.zip"), 0);
  EXPECT_EQ(currVersion(), 6);
  EXPECT_EQ(extra(), "extra = 6\n");
  EXPECT_TRUE(temporaryFiles().empty()) << temporaryFiles().front();
}

TEST_F(UpdateTest, ManifestCasesDecideWhatIsFetched) {
  struct Case {
    const char* what;
    int currentVersion;
    std::vector<std::string> lines;
    std::vector<int> fetched;
    int endVersion;
  };
  const Case cases[] = {
      {"a cumulative line skips the packages it covers", 3, {"4|6|0|10|1.0.0.163", "5|5|0|10|x", "6|6|0|10|1.0.0.163"}, {6}, 6},
      {"content already current", 5, {"4|4|0|10|a", "5|5|1|20|b"}, {}, 5},
      {"short, empty and broken lines are skipped", 3, {"", "4|4|0", "x|5|0|10|v", "4|4|0|10|1.0.0.161"}, {4}, 4},
      {"a line that would move the content backwards", 5, {"6|2|0|10|old"}, {}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cdnA.reply("/a/4.zip", {404});
    publish(config, "/c0", configDoc({cdnUrlA()}));
    std::map<int, std::string> packages;
    for (int v : {2, 4, 5, 6}) packages[v] = packageFor(v);
    release(cdnA, "/a/", c.lines, packages);
    // A fresh installation for each case, already at the case's content version.
    std::error_code ec;
    fs::remove_all(data.path(), ec);
    fs::create_directories(data.path());
    makeWorld();
    frame::DataManager::store().SetInt("CurrVersion", c.currentVersion);
    frame::DataManager::store().Save();
    tw.reset();
    frame::DataManager::closeStore();
    const auto before = cdnA.requests().size();
    start();
    ASSERT_TRUE(runToScripts());
    std::vector<int> fetched;
    const auto all = cdnA.requests();
    for (std::size_t i = before; i < all.size(); ++i) {
      const std::string path = all[i].target.substr(0, all[i].target.find('?'));
      if (path.ends_with(".zip")) fetched.push_back(std::stoi(path.substr(3)));
    }
    EXPECT_EQ(fetched, c.fetched);
    EXPECT_EQ(currVersion(), c.endVersion);
    stop();
  }
}

}  // namespace

namespace {

// Faults of the first content server while it serves package 5 (mandatory unless the case says
// otherwise). A good second server holds the same release. Every run must end with the scripts
// started on content that matches the recorded version, and no partial file left.
TEST_F(UpdateTest, FaultMatrix) {
  struct Case {
    const char* what;
    std::function<void(UpdateTest&)> fault;
    int endVersion;
    bool secondServerUsed;
    const char* logged;
    // Requests of package 5 at the first server: the first try and two retries for a failing one.
    int tries = 3;
  };
  const std::string p4 = packageFor(4), p5 = packageFor(5, 40 * 1024);
  const Case cases[] = {
      {"404", [](UpdateTest& t) { t.cdnA.reply("/a/5.zip", {404, {}, "missing"}); }, 5, true, "status 404"},
      {"500", [](UpdateTest& t) { t.cdnA.reply("/a/5.zip", {500, {}, "oops"}); }, 5, true, "status 500"},
      {"body cut short",
       [p5](UpdateTest& t) {
         HttpReply r{200, {}, p5};
         r.fault = HttpReply::Fault::Drop;
         t.cdnA.reply("/a/5.zip", r);
       },
       5, true, "e.Erro is"},
      {"time-out (nothing arrives)",
       [](UpdateTest& t) {
         HttpReply r{200, {}, "x"};
         r.fault = HttpReply::Fault::Stall;
         t.cdnA.reply("/a/5.zip", r);
       },
       5, true, "e.Erro is"},
      {"bad signature",
       [p5](UpdateTest& t) { t.cdnA.reply("/a/5.zip.sig", {200, {}, t.sign("5.zip", p5 + "x")}); }, 5, true,
       "the signature does not match"},
      {"no signature", [](UpdateTest& t) { t.cdnA.reply("/a/5.zip.sig", {404}); }, 5, true, "no signature for 5.zip", 0},
      {"a validly signed package under another name",
       [p4](UpdateTest& t) {
         t.cdnA.reply("/a/5.zip", {200, {}, p4});
         t.cdnA.reply("/a/5.zip.sig", {200, {}, t.sign("4.zip", p4)});
       },
       5, true, "the signature is for 4.zip"},
      {"body larger than declared",
       [](UpdateTest& t) { t.publish(t.cdnA, "/a/5.zip", packageFor(5, 80 * 1024)); }, 5, true, "larger than"},
      {"bad version.txt signature",
       [](UpdateTest& t) { t.cdnA.reply("/a/version.txt.sig", {200, {}, t.sign("version.txt", "other")}); }, 5, true,
       "version.txt from", 0},
      {"version.txt larger than 1 MiB",
       [](UpdateTest& t) { t.publish(t.cdnA, "/a/version.txt", "header\n" + std::string(1100000, ' ')); }, 5, true,
       "OnCheckoutURL index: 1", 0},
      {"a package with an unsafe path (signed)",
       [](UpdateTest& t) {
         t.publish(t.cdnA, "/a/5.zip", testing_support::makeZip({{"ok.txt", "x"}, {"../../evil.txt", "x"}}));
       },
       4, false, "unsafe entry path", 1},
      // Nothing listens on port 1 of the loopback interface.
      {"connection refused",
       [](UpdateTest& t) { t.publish(t.config, "/c0", t.configDoc({"http://127.0.0.1:1/a/", t.cdnUrlB()})); }, 5,
       true, "OnCheckoutURL index: 1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh installation for each case; the release below replaces the previous case's replies.
    std::error_code ec;
    fs::remove_all(data.path(), ec);
    fs::create_directories(data.path());
    publish(config, "/c0", configDoc({cdnUrlA(), cdnUrlB()}));
    const std::vector<std::string> lines = {"4|4|1|10|1.0.0.161", "5|5|1|50|1.0.0.162"};
    release(cdnA, "/a/", lines, {{4, p4}, {5, p5}});
    release(cdnB, "/b/", lines, {{4, p4}, {5, p5}});
    const auto bBefore = cdnB.requests().size();
    const int triesBefore = requestsFor(cdnA, "/a/5.zip");
    c.fault(*this);
    start();
    worker()->stallSeconds = 1;
    worker()->connectTimeoutSeconds = 2;
    ASSERT_TRUE(runToScripts(30));
    EXPECT_EQ(currVersion(), c.endVersion);
    EXPECT_EQ(extra(), "extra = " + std::to_string(c.endVersion) + "\n");
    EXPECT_EQ(cdnB.requests().size() > bBefore, c.secondServerUsed);
    EXPECT_EQ(requestsFor(cdnA, "/a/5.zip") - triesBefore, c.tries);
    EXPECT_TRUE(temporaryFiles().empty()) << temporaryFiles().front();
    EXPECT_FALSE(fs::exists(data.path() / "evil.txt"));
    EXPECT_TRUE(log.contains(c.logged)) << c.logged;
    stop();
  }
}

}  // namespace

namespace {

// A disk that fills up while a package downloads or unpacks: the package fails cleanly and the game
// starts on whole content. The data folder is a small tmpfs when this process may mount one; the
// write gate of the zip reader and the downloads stands in for it otherwise, and is tried always.
TEST_F(UpdateTest, AFullDiskFailsThePackageCleanly) {
  struct Case {
    const char* what;
    std::string package5;
    int endVersion;
  };
  const Case cases[] = {
      {"during the download", packageFor(5, 400 * 1024), 3},
      {"during the unpack", testing_support::makeZip({{"lua/Logic/Extra.lua", "extra = 5\n"},
                                                      {"added/zeros.bin", std::string(400 * 1024, '\0')}}),
       4},
  };
  for (const bool tryTmpfs : {true, false})
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool tmpfs = tryTmpfs && ::mount("tmpfs", data.path().c_str(), "tmpfs", 0, "size=256k") == 0;
    if (!tryTmpfs) {
      std::error_code ec;
      fs::remove_all(data.path(), ec);
      fs::create_directories(data.path());
    }
    // The gate's state lives as long as the run below.
    std::uint64_t base = 0;
    bool first = true;
    if (!tmpfs) {
      engine::ZipReader::setWriteGate([&base, &first](std::uint64_t written) {
        if (first) base = written, first = false;
        return written - base < 200 * 1024;
      });
    }
    publish(config, "/c0", configDoc({cdnUrlA(), cdnUrlB()}));
    const std::vector<std::string> lines = {"4|4|1|10|1.0.0.161", "5|5|1|500|1.0.0.162"};
    release(cdnA, "/a/", lines, {{4, packageFor(4)}, {5, c.package5}});
    release(cdnB, "/b/", lines, {{4, packageFor(4)}, {5, c.package5}});
    start();
    EXPECT_TRUE(runToScripts(30));
    EXPECT_EQ(currVersion(), c.endVersion);
    EXPECT_EQ(extra(), "extra = " + std::to_string(c.endVersion) + "\n");
    EXPECT_FALSE(fs::exists(dataPath() / "added/zeros.bin"));
    EXPECT_TRUE(temporaryFiles().empty());
    EXPECT_TRUE(log.contains("No space left on device"));
    stop();
    if (tmpfs)
      ::umount(data.path().c_str());
    else
      engine::ZipReader::setWriteGate(nullptr);
    std::printf("[ info     ] full disk %s: %s\n", c.what, tmpfs ? "tmpfs" : "write gate");
  }
}

// An optional package that arrives below 10 KB/s is abandoned; the packages already fetched are
// applied and the game starts.
TEST_F(UpdateTest, ASlowOptionalPackageIsAbandoned) {
  publish(config, "/c0", configDoc({cdnUrlA()}));
  const std::string p5 = packageFor(5, 60 * 1024);
  release(cdnA, "/a/", {"4|4|1|10|1.0.0.161", "5|5|0|70|1.0.0.162"}, {{4, packageFor(4)}, {5, p5}});
  HttpReply slow{200, {}, p5};
  slow.fault = HttpReply::Fault::Slow;
  slow.chunkBytes = 512;
  slow.chunkDelay = std::chrono::milliseconds(100);  // about 5 KB/s
  cdnA.reply("/a/5.zip", slow);
  start();
  worker()->slowSeconds = 1;
  ASSERT_TRUE(runToScripts(20));
  EXPECT_TRUE(worker()->isStopDownload());
  EXPECT_TRUE(log.contains("ProgressChanged download failed net Error"));
  EXPECT_EQ(currVersion(), 4);
  EXPECT_EQ(frame::AppConst::game_version(), "1.0.0.161");
  EXPECT_TRUE(temporaryFiles().empty());
}

// A large package on mobile data waits for the player's answer.
TEST_F(UpdateTest, TheMobileDataPromptDecides) {
  struct Case {
    int answer;
    int endVersion;
  };
  for (const Case c : {Case{0, 4}, Case{1, 6}}) {
    SCOPED_TRACE(c.answer);
    std::error_code ec;
    fs::remove_all(data.path(), ec);
    fs::create_directories(data.path());
    network = engine::Reachability::ViaCarrierData;
    publish(config, "/c0", configDoc({cdnUrlA()}));
    // Line k describes package k, as the prompt's total expects.
    release(cdnA, "/a/", {"1|1|1|5|1.0.0.1", "2|2|1|5|1.0.0.1", "3|3|1|5|1.0.0.1", "4|4|1|10|1.0.0.161",
                          "5|5|0|2048|1.0.0.162", "6|6|0|100|1.0.0.163"},
            {{4, packageFor(4)}, {5, packageFor(5)}, {6, packageFor(6)}});
    start();
    ASSERT_TRUE(runUntil([&] { return !seen.empty() && seen.back().starts_with("ShowTips"); }));
    // Only optional packages remain; the total runs from package 5 to the end.
    EXPECT_EQ(seen.back(), "ShowTips:1,2148");
    EXPECT_FALSE(frame::GameManager::initialize);
    frame::LuaHelper::GetEventManager()->Dispatch("UpdateTipsSelect", engine::ValueList{c.answer});
    ASSERT_TRUE(runToScripts());
    EXPECT_EQ(currVersion(), c.endVersion);
    EXPECT_EQ(pipeline()->isSelectYes(), c.answer == 1);
    stop();
  }
}

// The reachability probe decides the routing once per installation; the configuration comes from
// the first answering URL, else from the stored copy, else the fallback content URL is used.
TEST_F(UpdateTest, RoutingAndConfigurationFallbacks) {
  struct Case {
    const char* what;
    std::function<void(UpdateTest&)> setUp;
    const char* flag;
    std::vector<int> configRequests;  // of /c0, /c1, /c2
    int probeRequests;
    bool cdnBUsed;
  };
  const std::string dead = "http://127.0.0.1:1/";
  const Case cases[] = {
      {"probe answers: global routing", [](UpdateTest&) {}, "2", {1, 0, 0}, 1, false},
      {"probe 404: mainland routing, mirror first, cdn reordered",
       [](UpdateTest& t) {
         t.config.reply("/probe", {404});
         // Reordered to [B, dead, dead]: the good server is tried first.
         t.publish(t.config, "/c2", t.configDoc({"http://127.0.0.1:1/x/", "http://127.0.0.1:1/y/", t.cdnUrlB()}));
       },
       "1", {0, 0, 1}, 1, true},
      {"probe refused: mainland routing",
       [dead](UpdateTest& t) {
         t.extraSettings["probe_url"] = dead + "probe";
         t.publish(t.config, "/c2", t.configDoc({t.cdnUrlA()}));
       },
       "1", {0, 0, 1}, 0, false},
      {"flag already decided: no probe",
       [](UpdateTest& t) { t.preset("chinese_user_flag", "2"); }, "2", {1, 0, 0}, 0, false},
      {"first configuration URL refused: the second answers",
       [dead](UpdateTest& t) {
         t.extraSettings["server_config_urls"] = {dead + "c0", t.config.url("/c1"), t.config.url("/c2")};
         t.publish(t.config, "/c1", t.configDoc({t.cdnUrlB()}));
       },
       "2", {0, 1, 0}, 1, true},
      {"a 404 ends the fetch: the stored copy is used",
       [](UpdateTest& t) {
         t.config.reply("/c0", {404});
         t.presetConfig(t.configDoc({t.cdnUrlB()}));
       },
       "2", {1, 0, 0}, 1, true},
      {"a configuration nested too deep: the stored copy is used",
       [](UpdateTest& t) {
         t.presetConfig(t.configDoc({t.cdnUrlB()}));
         // Signed, and later than the stored copy (which a replay could not be), so that only its
         // nesting refuses it.
         const std::string deep = R"({"android": )" + std::string(200000, '[') + std::string(200000, ']') + "}";
         t.config.reply("/c0", {200, {}, deep});
         t.config.reply("/c0.sig", {200, {}, t.signAt("c0", deep, delivery::ContentSignature::currentTime() + 60)});
       },
       "2", {1, 0, 0}, 1, true},
      {"no configuration at all: the fallback content URL",
       [](UpdateTest& t) { t.config.reply("/c0", {404}); }, "2", {1, 0, 0}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(data.path(), ec);
    fs::create_directories(data.path());
    extraSettings = nlohmann::json::object();
    HttpServer fresh;  // the configuration server of this case
    config.reply("/probe", {200, {}, "ok"});
    publish(config, "/c0", configDoc({cdnUrlA()}));
    config.reply("/c1", {404});
    config.reply("/c2", {404});
    const auto before = config.requests();
    const auto bBefore = cdnB.requests().size();
    release(cdnA, "/a/", {"4|4|1|10|1.0.0.161"}, {{4, packageFor(4)}});
    release(cdnB, "/b/", {"4|4|1|10|1.0.0.161"}, {{4, packageFor(4)}});
    c.setUp(*this);
    start();
    ASSERT_TRUE(runToScripts());
    EXPECT_EQ(frame::DataManager::store().GetString("chinese_user_flag", ""), c.flag);
    std::vector<int> counts;
    int probes = 0;
    const auto after = config.requests();
    for (const char* p : {"/c0", "/c1", "/c2"}) {
      int n = 0;
      for (std::size_t i = before.size(); i < after.size(); ++i) n += after[i].target == p;
      counts.push_back(n);
    }
    for (std::size_t i = before.size(); i < after.size(); ++i) probes += after[i].target == "/probe";
    EXPECT_EQ(counts, c.configRequests);
    EXPECT_EQ(probes, c.probeRequests);
    EXPECT_EQ(cdnB.requests().size() > bBefore, c.cdnBUsed);
    EXPECT_EQ(currVersion(), 4);
    stop();
  }
}

TEST_F(UpdateTest, OfflineStartUsesTheStoredConfigurationAndRequestsNothing) {
  publish(config, "/c0", configDoc({cdnUrlA()}));
  release(cdnA, "/a/", {"4|4|1|10|1.0.0.161"}, {{4, packageFor(4)}});
  start();
  ASSERT_TRUE(runToScripts());
  ASSERT_EQ(currVersion(), 4);
  const auto requests = config.requests().size() + cdnA.requests().size();
  network = engine::Reachability::NotReachable;
  start();
  ASSERT_TRUE(runToScripts());
  EXPECT_EQ(config.requests().size() + cdnA.requests().size(), requests);
  EXPECT_EQ(seen.front(), "Loading:1");
  ASSERT_EQ(gm()->versionEntry().kind(), engine::ValueKind::Map);
  EXPECT_EQ(gm()->GetWebUrl(0), cdnUrlA());
  EXPECT_EQ(extra(), "extra = 4\n");
}

TEST_F(UpdateTest, DownloadedContentNeedsAKeyUnlessUnsignedContentIsAllowed) {
  struct Case {
    const char* what;
    nlohmann::json settings;
    bool signaturesServed;
    int endVersion;
    const char* logged;
  };
  const Case cases[] = {
      {"no key: refused", {{"content_public_key", ""}}, true, 3, "no content_public_key is configured"},
      {"unsigned allowed, none served", {{"content_public_key", ""}, {"allow_unsigned_content", true}}, false, 4,
       "allow_unsigned_content is on"},
      {"key but no signatures: refused", nlohmann::json::object(), false, 3, "no signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(data.path(), ec);
    fs::create_directories(data.path());
    extraSettings = c.settings;
    HttpServer cdn;
    publish(config, "/c0", configDoc({cdn.url("/a/")}));
    const std::string manifest = "h\n4|4|1|10|1.0.0.161\n";
    cdn.reply("/a/version.txt", {200, {}, manifest});
    cdn.reply("/a/4.zip", {200, {}, packageFor(4)});
    if (c.signaturesServed) {
      cdn.reply("/a/version.txt.sig", {200, {}, sign("version.txt", manifest)});
      cdn.reply("/a/4.zip.sig", {200, {}, sign("4.zip", packageFor(4))});
    }
    start();
    ASSERT_TRUE(runToScripts());
    EXPECT_EQ(currVersion(), c.endVersion);
    EXPECT_TRUE(log.contains(c.logged));
    stop();
  }
}

}  // namespace
