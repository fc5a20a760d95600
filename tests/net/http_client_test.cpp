// The batching request layer against a real game-server fixture: batch text, headers, the 5-second
// spacing on game time, the send gate, the download flag, every failure and that nothing is resent.
#include "tests/net/net_fixture.h"

namespace net_test {
namespace {

using testing_support::FixtureReply;

// Queues messages with a last argument of 0, steps frames until a recorder is called, then checks
// what the loopback server recorded. Two clocks are kept apart: until() and settle() let real time
// pass for the servers, while advance() moves the game time on which the spacing is measured.
// Sends made with no frame between them share a batch. Tests that send again usually advance six
// seconds first, so that the spacing is over and a repeated send would have shown itself. The
// server's request list grows through a whole test, so loops index from its size before each case.
const std::string kEnvelope(net::kErrorEnvelope);

// Keeps the headers in the order the server recorded them and drops those without the exact,
// case-sensitive prefix, so Content-Type and the like cannot disturb a comparison of order.
std::vector<std::string> xHeaders(const testing_support::RecordedRequest& r) {
  std::vector<std::string> out;
  for (const auto& [k, v] : r.headers)
    if (k.rfind("X-", 0) == 0) out.push_back(k + ": " + v);
  return out;
}

struct BatchTest : NetTest {
  // The one frame lets the manager do its first-frame work, such as storing the device identifier
  // that X-Did carries, before a test sends anything.
  BatchTest() {
    addNetwork();
    tw.frames(1);
  }
  // The last argument picks the path: 0 queues for a batch, 1 posts at once.
  void send(const std::string& message, Recorder& r) { network->sendMessageString(message, r.fn, 0); }
};

TEST_F(BatchTest, MessagesOfOneWindowLeaveAsOneBatchAndOnlyTheFirstFunctionGetsTheReply) {
  struct Case {
    std::vector<std::string> messages;
    std::string data;
  };
  // Messages are joined with commas inside brackets, with no quoting of their own. In the third
  // case the empty message still takes its place and shows as two commas in a row.
  const std::vector<Case> cases = {
      {{"x"}, "[x]"},
      {{"a", "b", "c"}, "[a,b,c]"},
      {{R"({"cmd":1,"v":"a b"})", "", "100%&=+?"}, R"([{"cmd":1,"v":"a b"},,100%&=+?])"},
  };
  std::size_t batch = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    std::vector<Recorder> fns;
    for (std::size_t i = 0; i < c.messages.size(); ++i) fns.emplace_back(static_cast<int>(i));
    // No frame runs between these sends, so all the messages are waiting when the next frame
    // builds the batch.
    for (std::size_t i = 0; i < c.messages.size(); ++i) send(c.messages[i], fns[i]);
    ASSERT_TRUE(until([&] { return fns[0].count() == 1; }));
    const auto batches = game.batches();
    ASSERT_EQ(batches.size(), batch + 1);
    const auto& r = batches[batch];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/game");
    // One field only: the & and = of the third case must travel escaped, or the form would split
    // into more fields.
    ASSERT_EQ(r.form.size(), 1u);
    EXPECT_EQ(r.form[0].first, "data");
    EXPECT_EQ(r.form[0].second, c.data);
    // The fixture's default reply depends on the request and its index, so this also proves that
    // the body belongs to this batch.
    EXPECT_EQ(fns[0].texts()[0], game.echo(r, batch).body);
    for (std::size_t i = 1; i < fns.size(); ++i) EXPECT_EQ(fns[i].count(), 0u);
    // Six seconds is past the spacing, so the next case's first message leaves without waiting.
    advance(6);
    ASSERT_TRUE(settle());
    EXPECT_EQ(game.batches().size(), batch + 1) << "nothing is sent twice";
    EXPECT_EQ(fns[0].count(), 1u);
    ++batch;
  }
}

TEST_F(BatchTest, HeadersGoInTheirOrderOnBothPaths) {
  frame::DataManager::store().SetString("Suser_Id", "u-42");
  // This version differs from the one the batched path sends, which is what lets the two X-Ver
  // values below be told apart.
  frame::AppConst::set_game_version("2.3.4");
  Recorder batched(1), immediate(2);
  send("m", batched);
  // The batched request must be finished before the immediate one starts, because the requests are
  // told apart by arrival order.
  ASSERT_TRUE(until([&] { return batched.count() == 1; }));
  network->sendMessageString("now", immediate.fn, 1);
  ASSERT_TRUE(until([&] { return immediate.count() == 1; }));
  const auto requests = game.batches();
  ASSERT_EQ(requests.size(), 2u);
  const std::vector<std::string> expected = {"X-Did: device-7",  "X-Suid: u-42",        "X-Ver: 1.0.1",
                                             "X-Time: 123456",   "X-Platform: ios",     "X-DiffTime: 123",
                                             "X-UserBaseInfo: dfs", "X-UserZoneInfo: dfs"};
  EXPECT_EQ(xHeaders(requests[0]), expected);
  std::vector<std::string> immediateExpected = expected;
  immediateExpected[2] = "X-Ver: 2.3.4";
  EXPECT_EQ(xHeaders(requests[1]), immediateExpected);
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "POST");
    // Searched as a substring, so parameters after the media type do not matter.
    EXPECT_NE(r.header("Content-Type").value_or("").find("application/x-www-form-urlencoded"), std::string::npos);
  }
  EXPECT_EQ(requests[1].field("data"), "[now]");
  EXPECT_EQ(immediate.texts()[0], game.echo(requests[1], 1).body);
}

TEST_F(BatchTest, MessagesAfterASendWaitFiveSecondsOfGameTimeAndLeaveTogether) {
  Recorder f0(0), fa(1), fb(2), fc(3);
  send("m0", f0);
  tw.frames(1);
  EXPECT_EQ(client().batchesSent(), 1u) << "a message with no send in the last 5 seconds leaves on the next frame";
  ASSERT_TRUE(until([&] { return f0.count() == 1; }));
  // The spacing counts from this moment, not from when the waiting messages were queued.
  const double sentAt = client().lastSendTime();
  advance(1);
  send("a", fa);
  advance(1);
  send("b", fb);
  // About two seconds have passed since the send, so this step is about 2.9 and stops at 4.9, just
  // short of the spacing. The 0.2 that follows reaches 5.1, and both messages leave together.
  advance(sentAt + 4.9 - gameTime());
  EXPECT_EQ(client().batchesSent(), 1u);
  advance(0.2);
  EXPECT_EQ(client().batchesSent(), 2u);
  ASSERT_TRUE(until([&] { return fa.count() == 1; }));
  EXPECT_EQ(game.batches().at(1).field("data"), "[a,b]");
  EXPECT_EQ(fb.count(), 0u);

  // Time scale 0 stops game time, and with it the spacing.
  tw->time().timeScale = 0;
  send("c", fc);
  // Forty steps of 0.25 are ten seconds on the clock, twice the spacing, yet none of it counts as
  // game time.
  for (int i = 0; i < 40; ++i) {
    tw.clock().advance(0.25);
    tw.frames(1);
  }
  EXPECT_EQ(client().batchesSent(), 2u);
  tw->time().timeScale = 1;
  // The frozen stretch added nothing, so a full spacing since the second batch still has to pass
  // here.
  advance(5.1);
  EXPECT_EQ(client().batchesSent(), 3u);
}

TEST_F(BatchTest, NothingLeavesWhileDownloadingThenEverythingLeavesInOneBatch) {
  network->setDowndLoading(true);
  Recorder fa(1), fb(2), fc(3);
  send("a", fa);
  advance(8);
  send("b", fb);
  advance(8);
  send("c", fc);
  advance(4);
  // Twenty game seconds have gone by, four times the spacing, so only the download flag can be
  // holding the messages.
  EXPECT_EQ(client().batchesSent(), 0u);
  EXPECT_EQ(client().queued(), 3u);
  network->setDowndLoading(false);
  // One frame is enough, since no earlier send is left to keep a distance from.
  tw.frames(1);
  EXPECT_EQ(client().batchesSent(), 1u);
  ASSERT_TRUE(until([&] { return fa.count() == 1; }));
  EXPECT_EQ(game.batches().at(0).field("data"), "[a,b,c]");
}

// A failure goes to the function of the last message, whereas a good reply goes to that of the
// first. The cases cover error statuses and connections that never give a reply.
TEST_F(BatchTest, AFailedBatchCallsTheLatestFunctionOnceAndIsNeverResent) {
  struct Case {
    const char* name;
    FixtureReply reply;
    bool refused = false;
  };
  FixtureReply dropped;
  dropped.drop = true;
  FixtureReply slow;
  // Three times the request timeout of 0.5 seconds set below, so the client gives up first.
  slow.delay = std::chrono::milliseconds(1500);
  const std::vector<Case> cases = {
      {"status 500", {500, {}, "server trouble"}},
      {"status 404", {404, {}, "none"}},
      {"dropped connection", dropped},
      {"time-out", slow},
      {"refused", {}, true},
  };
  // This is a static setting shared by all tests. The fixture's destructor also restores it, which
  // covers an ASSERT that leaves the test early.
  net::HttpClient::requestTimeout = 0.5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = game.batches().size();
    std::unique_ptr<testing_support::RecordingServer> closed;
    if (c.refused) {
      // A server is opened only to obtain a loopback address and then destroyed, so that nothing
      // listens there and the connection is refused.
      closed = std::make_unique<testing_support::RecordingServer>(nullptr);
      frame::AppConst::webServer = closed->url("/game");
      closed.reset();
    } else {
      game.plan(before, c.reply);
    }
    Recorder f1(1), f2(2), f3(3);
    send("m1", f1);
    send("m2", f2);
    send("m3", f3);
    // Waits for at least one call rather than exactly one; the comparison of texts after the extra
    // game time then catches a second call.
    ASSERT_TRUE(until([&] { return f3.count() > 0; }));
    advance(6);
    ASSERT_TRUE(settle());
    advance(6);
    EXPECT_EQ(f3.texts(), std::vector<std::string>{kEnvelope});
    EXPECT_EQ(f1.count(), 0u);
    EXPECT_EQ(f2.count(), 0u);
    // The refused case never reaches the fixture, so it adds no request to the list.
    EXPECT_EQ(game.batches().size(), before + (c.refused ? 0 : 1)) << "a failed batch is not sent again";
    EXPECT_EQ(client().held(), 0u) << "the dropped batch is let go";

    // The layer goes on with the next message.
    frame::AppConst::webServer = game.url();
    Recorder f4(4);
    send("m4", f4);
    // The gate is still closed after the failure. The waiting message opens it, and until() steps
    // the further frame that the send needs.
    ASSERT_TRUE(until([&] { return f4.count() == 1; }));
    EXPECT_EQ(game.batches().back().field("data"), "[m4]");
    advance(6);
  }
  net::HttpClient::requestTimeout = 5.0;
}

TEST_F(BatchTest, AReplyWithABadServerTimeReachesNoScriptAndTheLayerGoesOn) {
  // Each value fails as a 32-bit whole number: letters, 2^32, which is too large, a decimal
  // fraction and an empty text. Status and body are good, so the header alone stops the reply.
  for (const char* xtime : {"abc", "4294967296", "12.5", ""}) {
    SCOPED_TRACE(xtime);
    const std::size_t index = game.batches().size();
    game.plan(index, {200, {{"X-Time", xtime}}, "{\"ok\":1}"});
    Recorder f1(1), f2(2);
    send("m1", f1);
    send("m2", f2);
    // No function will be called, so the test waits for the server to have seen the request and
    // then for the client to have nothing pending.
    ASSERT_TRUE(until([&] { return game.batches().size() == index + 1; }));
    ASSERT_TRUE(settle());
    advance(6);
    tw.frames(3);
    EXPECT_EQ(f1.count(), 0u);
    EXPECT_EQ(f2.count(), 0u) << "no error envelope either";
    EXPECT_EQ(network->offTime, 0);
    EXPECT_EQ(client().held(), 0u);
    Recorder f3(3);
    send("m3", f3);
    ASSERT_TRUE(until([&] { return f3.count() == 1; }));
    EXPECT_EQ(game.batches().size(), index + 2);
    advance(6);
  }
}

TEST_F(BatchTest, TheReplyClockSetsTheOffset) {
  game.setLag(30);
  Recorder f(1);
  send("m", f);
  ASSERT_TRUE(until([&] { return f.count() == 1; }));
  // The offset is local time minus server time, in whole seconds. A lag of 30 can read as 31 when
  // a second ticks over between the two clock reads.
  EXPECT_GE(network->offTime, 30);
  EXPECT_LE(network->offTime, 31);
  EXPECT_NEAR(network->getServerTime(), net::localSeconds() - network->offTime, 1);
}

TEST_F(BatchTest, TheGateStaysClosedAfterAFailureUntilAWaitingMessageOrTheScriptsOpenIt) {
  for (bool scriptOpens : {false, true}) {
    SCOPED_TRACE(scriptOpens ? "setPreCommandBack" : "waiting message");
    game.plan(game.batches().size(), {500, {}, ""});
    Recorder f1(1);
    send("fails", f1);
    ASSERT_TRUE(until([&] { return f1.count() == 1; }));
    advance(6);
    // Six seconds have passed, so the spacing is over and only the gate can hold the next message
    // back.
    EXPECT_FALSE(client().gateOpen());
    const std::uint64_t sent = client().batchesSent();
    if (scriptOpens) network->setPreCommandBack();
    Recorder f2(2);
    send("next", f2);
    tw.frames(1);
    // With the gate closed, the first frame only opens it for the waiting message and the second
    // frame sends. After setPreCommandBack the first frame sends already, and the second adds
    // nothing.
    EXPECT_EQ(client().batchesSent(), sent + (scriptOpens ? 1 : 0));
    tw.frames(1);
    EXPECT_EQ(client().batchesSent(), sent + 1);
    ASSERT_TRUE(until([&] { return f2.count() == 1; }));
    advance(6);
  }
}

TEST_F(BatchTest, ABatchInFlightKeepsItsReplyWhenALaterBatchSucceedsFirst) {
  game.setRule([](const testing_support::RecordedRequest& r, std::size_t) -> std::optional<FixtureReply> {
    // Only this batch is delayed; an empty result leaves the fixture's default reply in place.
    if (r.field("data") != "[slow]") return std::nullopt;
    FixtureReply reply;
    reply.body = "first";
    reply.delay = std::chrono::milliseconds(600);
    return reply;
  });
  Recorder f1(1), f2(2);
  send("slow", f1);
  ASSERT_TRUE(until([&] { return game.batches().size() == 1; }));
  // Game time passes the spacing in a few quick frames, while the 600 ms delay runs in real time,
  // so the second batch can leave with the first still in flight.
  advance(5.1);
  send("fast", f2);
  ASSERT_TRUE(until([&] { return f2.count() == 1; }));
  // The second batch's window passes here as well, and that must not discard the function the
  // first batch still needs.
  advance(6);
  ASSERT_TRUE(until([&] { return f1.count() == 1; }));
  EXPECT_EQ(f1.texts()[0], "first");
}

TEST_F(BatchTest, AnAddressWithoutHttpDropsTheBatchWithoutAnError) {
  frame::AppConst::webServer = "ftp://127.0.0.1/game";
  Recorder f1(1);
  send("lost", f1);
  tw.frames(3);
  // Unlike a failed request, this drop does not even deliver the error envelope.
  EXPECT_EQ(f1.count(), 0u);
  EXPECT_EQ(client().batchesSent(), 0u);
  frame::AppConst::webServer = game.url();
  advance(6);
  EXPECT_EQ(client().held(), 0u);
  Recorder f2(2);
  send("kept", f2);
  ASSERT_TRUE(until([&] { return f2.count() == 1; }));
  EXPECT_EQ(game.batches().size(), 1u);
  // The dropped message is not put back in the queue, or it would stand before this one in the
  // batch.
  EXPECT_EQ(game.batches()[0].field("data"), "[kept]");
}

TEST_F(BatchTest, ManyMessagesWithEveryFifthBatchFailingLoseAndRepeatNothingElse) {
  // Every fifth batch fails; the messages of the others reach the server once each, in order.
  game.setRule([](const testing_support::RecordedRequest&, std::size_t i) -> std::optional<FixtureReply> {
    // The index starts at 0, so batches 4, 9, 14 and so on fail.
    if (i % 5 == 4) return FixtureReply{500, {}, "fail"};
    return std::nullopt;
  });
  Recorder reply(1);
  // At 0.25 seconds a message, this is 150 game seconds, or roughly thirty batches of about twenty
  // messages.
  constexpr int kMessages = 600;
  for (int i = 0; i < kMessages; ++i) {
    send("m" + std::to_string(i), reply);
    advance(0.25);
    // One batch at a time, so the server sees them in sending order.
    ASSERT_TRUE(settle());
  }
  // The last messages may still be waiting for the spacing. The first round sends them, and the
  // second would bring out a repeated send.
  advance(6);
  ASSERT_TRUE(settle());
  advance(6);
  ASSERT_TRUE(settle());
  const auto batches = game.batches();
  std::size_t failed = 0, dropped = 0;
  std::vector<int> carried;  // every message the server saw, in arrival order
  for (std::size_t b = 0; b < batches.size(); ++b) {
    const std::string data = batches[b].field("data").value_or("");
    ASSERT_GE(data.size(), 3u);
    const std::string inner = data.substr(1, data.size() - 2);
    std::size_t start = 0, inBatch = 0;
    for (;;) {
      const std::size_t comma = inner.find(',', start);
      // Skips the leading m and reads the digits. In "m12,m13" the first comma is at 3, so
      // substr(1, 2) gives 12 and the next start is 4. For the last message comma is npos, and
      // substr stops at the end of the text.
      carried.push_back(std::stoi(inner.substr(start + 1, comma - start - 1)));
      ++inBatch;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (b % 5 == 4) {
      ++failed;
      dropped += inBatch;
    }
  }
  EXPECT_EQ(client().batchesSent(), batches.size());
  std::size_t envelopes = 0;
  for (const auto& t : reply.texts()) envelopes += t == kEnvelope;
  EXPECT_EQ(envelopes, failed);
  // All messages share one recorder, so it counts the call whether the first or the latest
  // function of a batch is chosen.
  EXPECT_EQ(reply.count(), batches.size()) << "one call per batch: its reply or its envelope";
  // Every message travelled exactly once, in sending order; only the failed batches' ones are lost.
  ASSERT_EQ(carried.size(), static_cast<std::size_t>(kMessages));
  for (int i = 0; i < kMessages; ++i) EXPECT_EQ(carried[i], i);
  // Guards against a run in which no batch failed and the checks above proved nothing about
  // losses.
  EXPECT_GT(dropped, 0u);
}

TEST_F(BatchTest, EveryMessageIsLetGoOnceItsBatchHasEndedAndTheWindowPassed) {
  // The communication manager is shared and may have subscribers of its own, so the counts are
  // compared with this starting value, not with zero.
  const std::size_t own = net::CommunicationManager::Instance().subscribers();
  for (const int status : {200, 500}) {
    SCOPED_TRACE(status);
    game.plan(game.batches().size(), {status, {}, "r"});
    Recorder f(1);
    for (const char* m : {"a", "b", "c"}) send(m, f);
    ASSERT_TRUE(until([&] { return f.count() == 1; }));
    // These frames take no game time, so the window cannot pass before the next check.
    tw.frames(3);
    EXPECT_GT(net::CommunicationManager::Instance().subscribers(), own) << "held until the window has passed";
    advance(6);
    tw.frames(2);
    EXPECT_EQ(client().held(), 0u);
    EXPECT_EQ(net::CommunicationManager::Instance().subscribers(), own);
  }
}

}  // namespace
}  // namespace net_test
