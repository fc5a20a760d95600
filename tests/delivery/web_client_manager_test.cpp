// The download client against a real loopback server: the whole-file load, per-frame progress, the
// background write, retries, the time limit, no network, "WIFIto4G" and signed content.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "delivery/content_signature.h"
#include "delivery/delivery_types.h"
#include "delivery/web_client_manager.h"
#include "engine/core/log.h"
#include "frame/event_manager.h"
#include "frame/facade.h"
#include "tests/frame/frame_fixture.h"
#include "tests/support/http_server.h"

namespace {

namespace fs = std::filesystem;
using delivery::NotiData;
using delivery::WebClientManager;
using testing_support::HttpReply;
using testing_support::HttpServer;
using testing_support::readFile;
using testing_support::TempDir;

// The fixture for the client's tests. A test sets the server's replies, starts a download and runs
// frames until a callback has filled `done` or `failed`. It then compares those lists, the
// progress events, the requests the server saw and what is left in the temporary folder. Since
// callbacks and events append to the same lists for the whole test, a test with several rounds has
// to clear them itself.
struct WebClientTest : frame_test::FrameTest {
  HttpServer server;
  TempDir dir;
  frame::EventManager* bus = nullptr;
  WebClientManager* client = nullptr;
  std::vector<NotiData> done, failed;
  std::vector<engine::ValueList> progress;
  // Whether the file was complete on disk when the success callback ran.
  std::vector<std::string> onDiskAtSuccess;
  engine::log::Capture log;

  WebClientTest() {
    delivery::registerDeliveryTypes();
    frame::AppFacade::Instance().AddManager<frame::EventManager>("EventManager");
    bus = frame::AppFacade::Instance().GetManager<frame::EventManager>("EventManager");
    client = host->AddComponent<WebClientManager>();
    // The owner and the number together identify a listener. Number 1 is the fixture's, so a test
    // that wants its own listener for the same event takes another number.
    bus->addListener("DownloadZIPProgress", frame::ManyParamsAction(this, 1, [this](const engine::ValueList& v) {
                       progress.push_back(v);
                     }));
    // Makes the network state independent of the machine running the tests; the case without a
    // network overrides it again.
    tw->platform().overrideReachability(engine::Reachability::ViaLocalAreaNetwork);
  }

  // The default size of 3584 KB shows up as 3.5 MB in the progress values (3584 / 1024), and
  // `index` and `count` come back as their last two entries.
  void start(const std::string& path, const std::string& file, double sizeKb = 3584, int index = 1, int count = 2,
             const delivery::ContentSignature* signature = nullptr) {
    // The event parameter of a success is the target path, so reading that file inside the
    // callback records what was on disk at that very moment.
    client->StartDownloadFile(
        server.url(path), file,
        [this](const NotiData& n) {
          done.push_back(n);
          onDiskAtSuccess.push_back(readFile(n.evParam.asString()));
        },
        sizeKb, [this](const NotiData& n) { failed.push_back(n); }, index, count, signature);
  }

  template <class F>
  bool stepUntil(F cond) { return tw.framesUntil(cond); }
  // Waiting for either outcome lets a test that expects one of them stop at the other and show it
  // in its checks, instead of waiting on.
  bool ended() const { return !done.empty() || !failed.empty(); }
};

TEST_F(WebClientTest, AFetchedFileIsWrittenThenReportedOnceWithFullProgress) {
  const std::string body(300 * 1024, 'z');
  server.reply("/s5.upk", {.body = body});
  const std::string file = (dir.path() / "s5.upk").string();
  start("/s5.upk", file);
  ASSERT_TRUE(stepUntil([&] { return ended(); }));
  // A few more frames give a second report the chance to arrive; without them the count of one
  // would not show that the file is reported once.
  tw.frames(3);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(done[0].evName, "UpdateDownload");
  EXPECT_EQ(done[0].evParam.asString(), file);
  EXPECT_EQ(onDiskAtSuccess[0], body) << "the success callback comes after the write";
  EXPECT_EQ(server.requests().size(), 1u);
  ASSERT_FALSE(progress.empty());
  // Percent, MB done, MB in total, file index and file count. The MB come from the declared 3584
  // KB and not from the 300 KB that were served.
  EXPECT_EQ(progress.back(), (engine::ValueList{100, 3.5, 3.5, 1, 2}));
  // Neighbouring reports may be equal, because progress need not reach a new whole percent between
  // them, but they may not go back.
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1][0].asInt(), progress[i][0].asInt());
  EXPECT_FALSE(client->busy());
  // Only the final file is left in the folder: the write went through a temporary name.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The rounds share one client, so a retry count carried over from the file before would show as
// fewer than three requests in the second or third round.
TEST_F(WebClientTest, AFileThatFailsThreeTimesIsReportedOnceAndTheNextFileGetsItsOwnRetries) {
  struct Case {
    const char* name;
    HttpReply reply;
  };
  const std::vector<Case> cases{
      {"status 500", {.status = 500, .body = "no"}},
      {"status 404", {.status = 404}},
      {"cut short", {.body = std::string(4096, 'x'), .fault = HttpReply::Fault::Drop}},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/bad" + std::to_string(round++);
    server.reply(path, c.reply);
    done.clear();
    failed.clear();
    // The server's request list grows over the whole test, so each round counts only what was
    // added since this point.
    const auto before = server.requests().size();
    const std::string file = (dir.path() / "bad.upk").string();
    start(path, file);
    ASSERT_TRUE(stepUntil([&] { return ended(); }));
    tw.frames(3);
    EXPECT_EQ(failed.size(), 1u);
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(server.requests().size() - before, 3u) << "the first try and two retries";
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(log.contains("DownLoadFailed:++++++++++++"));
  }
}

TEST_F(WebClientTest, NoNetworkTheTimeLimitAndWifiTo4GEndAStalledDownloadAtOnce) {
  server.reply("/stall.upk", {.fault = HttpReply::Fault::Stall});
  struct Case {
    const char* name;
    // Takes the fixture as an argument, so the table's lambdas need no captures and can reach the
    // world, its clock and the bus.
    std::function<void(WebClientTest&)> act;
    bool zeroProgress;
  };
  const std::vector<Case> cases{
      {"no network", [](WebClientTest& t) { t.tw->platform().overrideReachability(engine::Reachability::NotReachable); }, false},
      {"1200 seconds", [](WebClientTest& t) { t.tw.clock().advance(1201); }, false},
      {"WIFIto4G", [](WebClientTest& t) { t.bus->Dispatch("WIFIto4G"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves the network unreachable, which would end the later downloads for the
    // wrong reason.
    tw->platform().overrideReachability(engine::Reachability::ViaLocalAreaNetwork);
    done.clear();
    failed.clear();
    const auto before = server.requests().size();
    start("/stall.upk", (dir.path() / "stall.upk").string(), 2048, 2, 3);
    // The request has to be at the server before the clock moves, so that what follows hits a
    // download already under way and the count of one request means something.
    ASSERT_TRUE(stepUntil([&] { return server.requests().size() > before; }));
    // Ten seconds short of the limit. The clock is not set back between rounds: in the second one
    // it has moved 2380 seconds in all, and the download must still be running, so the limit
    // counts from each start.
    tw.clock().advance(1190);
    tw.frames(5);
    ASSERT_TRUE(failed.empty()) << "still inside the limit";
    // Drops the reports made so far, so that the last entry checked below can only come from the
    // action.
    progress.clear();
    c.act(*this);
    // One frame has to be enough for the failure; the five after it show that it is not reported
    // again.
    tw.frames(1);
    EXPECT_EQ(failed.size(), 1u);
    tw.frames(5);
    EXPECT_EQ(failed.size(), 1u);
    EXPECT_TRUE(done.empty());
    EXPECT_FALSE(client->busy());
    EXPECT_EQ(server.requests().size() - before, 1u) << "no retry after these";
    if (c.zeroProgress) {
      ASSERT_FALSE(progress.empty());
      // The percentage and the MB done fall back to zero, while the 2048 KB still show as 2.0 MB
      // and the file as 2 of 3.
      EXPECT_EQ(progress.back(), (engine::ValueList{0, 0, 2.0, 2, 3}));
    }
  }
}

TEST_F(WebClientTest, WifiTo4GWithoutADownloadReportsNothing) {
  server.reply("/a.upk", {.body = "abc"});
  start("/a.upk", (dir.path() / "a.upk").string());
  ASSERT_TRUE(stepUntil([&] { return ended(); }));
  // The success has already been reported here, so a failure now would be a second outcome for the
  // same file.
  bus->Dispatch("WIFIto4G");
  tw.frames(3);
  EXPECT_EQ(done.size(), 1u);
  EXPECT_TRUE(failed.empty());
}

TEST_F(WebClientTest, ADownloadStartedBeforeTheSuccessReportArrivesGetsNoStaleReport) {
  server.reply("/a.upk", {.body = "abc"});
  server.reply("/stall.upk", {.fault = HttpReply::Fault::Stall});
  start("/a.upk", (dir.path() / "a.upk").string());
  // The report of a.upk is queued for the next frame once the client is no longer busy.
  ASSERT_TRUE(stepUntil([&] { return !client->busy(); }));
  // Confirms that the test is in the gap it needs: the client is idle, but the report has not been
  // delivered yet.
  ASSERT_TRUE(done.empty());
  start("/stall.upk", (dir.path() / "stall.upk").string());
  tw.frames(5);
  EXPECT_TRUE(done.empty()) << "a.upk's report would pass for the new download's";
  EXPECT_TRUE(failed.empty());
  // The second download stalls, so it must still be running, with neither outcome reported.
  EXPECT_TRUE(client->busy());
}

TEST_F(WebClientTest, AFileThatCannotBeWrittenIsAFailure) {
  server.reply("/w.upk", {.body = "abc"});
  // The target's parent is a regular file, so the folder can neither exist nor be created, and the
  // write fails although the fetch works.
  dir.write("blocker", "a file where a folder is needed");
  start("/w.upk", (dir.path() / "blocker" / "w.upk").string());
  ASSERT_TRUE(stepUntil([&] { return ended(); }));
  tw.frames(3);
  EXPECT_EQ(failed.size(), 1u);
  EXPECT_TRUE(done.empty());
}

TEST_F(WebClientTest, SignedContentIsWrittenOnlyWithAValidSignature) {
  const delivery::SigningKeyPair keys = delivery::generateSigningKeyPair();
  // With `false`, content without a signature is not accepted in general either; the next test
  // passes `true`.
  const delivery::ContentSignature checker(keys.publicKey, false);
  const std::string body = "hotfix archive bytes";
  // The signature covers the name as well as the bytes. That is why a signature made for s9.upk is
  // refused for s3.upk although the bytes are the same.
  const auto sign = [&](const std::string& name, const std::string& bytes) {
    return delivery::signContent(name, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                 keys.secretKey);
  };
  struct Case {
    const char* name;
    std::string file;     // served at /<file>
    std::string sigText;  // served at /<file>.sig; empty: none (404)
    bool accepted;
  };
  const std::vector<Case> cases{
      {"valid", "s1.upk", sign("s1.upk", body), true},
      {"signature of other bytes", "s2.upk", sign("s2.upk", body + "!"), false},
      {"signature of another name", "s3.upk", sign("s9.upk", body), false},
      {"no signature", "s4.upk", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.reply("/" + c.file, {.body = body});
    if (!c.sigText.empty()) server.reply("/" + c.file + ".sig", {.body = c.sigText});
    done.clear();
    failed.clear();
    const fs::path file = dir.path() / c.file;
    // The address carries a query, which must not become part of the signed name, and ".sig" has
    // to go in front of it: /s1.upk?v=... leads to /s1.upk.sig?v=... The checker is passed by
    // address and outlives every round.
    client->StartDownloadFile(
        server.url("/" + c.file) + "?v=20260101010101", file.string(),
        [this](const NotiData& n) { done.push_back(n); }, 1, [this](const NotiData& n) { failed.push_back(n); }, 1, 1,
        &checker);
    ASSERT_TRUE(stepUntil([&] { return ended(); }));
    tw.frames(3);
    EXPECT_EQ(done.size(), c.accepted ? 1u : 0u);
    EXPECT_EQ(failed.size(), c.accepted ? 0u : 1u);
    EXPECT_EQ(fs::exists(file), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(readFile(file), body);
    }
  }
  // The signature is fetched beside the file, with the same cache value.
  bool sawSig = false;
  for (const auto& r : server.requests()) sawSig |= r.target == "/s1.upk.sig?v=20260101010101";
  EXPECT_TRUE(sawSig);
}

// Archives are downloaded code: with a key configured they are checked even where unsigned content
// is allowed.
TEST_F(WebClientTest, WithAKeyAnArchiveWithoutSignatureIsRefusedEvenWhereUnsignedContentIsAllowed) {
  const delivery::SigningKeyPair keys = delivery::generateSigningKeyPair();
  const delivery::ContentSignature checker(keys.publicKey, true);
  // No reply is set for /s1.upk.sig, so there is no signature to fetch. The body is 16 bytes, well
  // within the declared 1 KB, so its size cannot be what fails it.
  server.reply("/s1.upk", {.body = "unsigned archive"});
  const fs::path file = dir.path() / "s1.upk";
  start("/s1.upk", file.string(), 1, 1, 1, &checker);
  ASSERT_TRUE(stepUntil([&] { return ended(); }));
  tw.frames(3);
  EXPECT_EQ(failed.size(), 1u);
  EXPECT_FALSE(fs::exists(file));
}

// The body may exceed the size the scripts declared by 1 KB at most; what arrives goes to disk as it
// comes, and a body cut off leaves nothing behind.
TEST_F(WebClientTest, ADownloadIsBoundByTheDeclaredSizeAndWrittenAsItArrives) {
  struct Case {
    const char* what;
    // With 8 KB declared the limit is 8 * 1024 + 1024 = 9216 bytes, so 9216 pass and 9217 do not.
    // Zero and NaN give no usable size; a fixed ceiling applies then, and 64 KB are within it.
    double sizeKb;
    std::size_t bytes;
    bool accepted;
  };
  const Case cases[] = {
      {"the declared size and the slack", 8, 8 * 1024 + 1024, true},
      {"one byte more", 8, 8 * 1024 + 1025, false},
      {"no declared size: the ceiling", 0, 64 * 1024, true},
      {"a size that does not read: the ceiling", std::nan(""), 64 * 1024, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    done.clear();
    failed.clear();
    // Small delayed chunks spread the body over time, so that progress is reported while it is
    // still incomplete: 9216 bytes take five chunks, 64 KB take 32.
    server.reply("/s2.upk", {.body = std::string(c.bytes, 'b'), .fault = HttpReply::Fault::Slow, .chunkBytes = 2048,
                             .chunkDelay = std::chrono::milliseconds(5)});
    const fs::path file = dir.path() / "s2.upk";
    // An accepted round leaves its file behind, and the refused round after it would find that one
    // and take it for its own.
    fs::remove(file);
    // While the body arrives, its bytes so far are in a file beside the target.
    std::uintmax_t partialOnDisk = 0;
    // Runs beside the fixture's listener under number 2. It keeps the largest partial size seen,
    // and it holds references to this round's variables, so it must be gone before the round ends.
    bus->addListener("DownloadZIPProgress", frame::ManyParamsAction(this, 2, [&](const engine::ValueList&) {
                       for (const auto& e : fs::directory_iterator(dir.path()))
                         if (e.path().filename().string().starts_with(".s2.upk.part-"))
                           partialOnDisk = std::max(partialOnDisk, e.file_size());
                     }));
    start("/s2.upk", file.string(), c.sizeKb);
    ASSERT_TRUE(stepUntil([&] { return ended(); }));
    tw.frames(3);
    // Removal goes by owner and number, so an empty function will do here.
    bus->removeListener("DownloadZIPProgress", frame::ManyParamsAction(this, 2, [](const engine::ValueList&) {}));
    EXPECT_EQ(done.size(), c.accepted ? 1u : 0u);
    EXPECT_EQ(fs::exists(file), c.accepted);
    if (c.accepted) {
      EXPECT_GT(partialOnDisk, 0u);
    } else {
      EXPECT_TRUE(log.contains("larger than the limit of 9216 bytes"));
    }
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), c.accepted ? 1 : 0);
  }
}

// 0.975 of 2.0 MB gives 97 percent and 1.95 MB: the half percent is dropped, and the value does
// not count as above 97 yet. 0.98 of 3.5 MB gives 98 percent and the whole 3.5 instead of 3.43. A
// third of 1 MB is cut to two decimals, 0.33.
TEST(WebClientProgress, TheFiveValuesRoundAndShowTheWholeSizeAbove97Percent) {
  struct Case {
    double progress, sumSize;
    int percent;
    double doneMb;
  };
  const std::vector<Case> cases{
      {0.98, 3.5, 98, 3.5}, {0.975, 2.0, 97, 1.95}, {0.5, 3.5, 50, 1.75},
      {1.0 / 3.0, 1.0, 33, 0.33}, {0.0, 2.0, 0, 0.0}, {1.0, 0.25, 100, 0.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progress);
    EXPECT_EQ(WebClientManager::ProgressValues(c.progress, c.sumSize, 2, 5),
              (engine::ValueList{c.percent, c.doneMb, c.sumSize, 2, 5}));
  }
}

}  // namespace
