/*
 * Runs real requests through `WebRequests` against local test servers and checks what comes back:
 * final state, status, headers, body, progress and error text. A test scripts replies by path,
 * starts a request, then runs world frames, since the frames deliver progress, results and
 * callbacks. After that it compares the `WebResult` with what the server recorded. Failure replies
 * (stalls, drops, slow or chunked bodies) are scripted per path, so timeouts, size limits, aborts
 * and redirect rules can be provoked on demand. The last tests build their own world and
 * `WebRequests` to control when each is destroyed or how its clock steps.
 */
#include "engine/web/web_request.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http_server.h"
#include "tests/support/test_world.h"
#include "tests/support/unaccepted_listener.h"

namespace engine {
// Readable state names in failure messages.
void PrintTo(WebState s, std::ostream* os) { *os << toString(s); }
}  // namespace engine

namespace {

using engine::WebRequest;
using engine::WebRequests;
using engine::WebRequestOptions;
using engine::WebResult;
using engine::WebState;
using testing_support::HttpReply;
using testing_support::HttpServer;
using testing_support::TestWorld;
using namespace std::chrono_literals;

// Results arrive through the main-thread queue, so only running frames delivers them.
bool framesUntil(TestWorld& w, const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  // The condition is tested before the clock and before any frame, so one that already holds runs
  // no frame at all. The short sleep after each frame gives the transfer real time to move on, as
  // frames alone can pass faster than the network answers.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    w.frames(1);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Member order matters: `web` is built from `world`, so it comes after it, and being last it is
// destroyed first, while the world and the server still exist.
class WebRequestsTest : public ::testing::Test {
 protected:
  // Uses `EXPECT_TRUE` because a fatal gtest assertion needs a function returning void. After a
  // timeout it therefore still returns what the handle holds, and the caller's check of `state`
  // fails too.
  WebResult await(WebRequest r) {
    EXPECT_TRUE(framesUntil(world, [&] { return r.done(); })) << "request did not end";
    return r.result();
  }

  TestWorld world;
  HttpServer server;
  WebRequests web{world.world()};
};

TEST_F(WebRequestsTest, GetSendsHeadersInOrderAndReadsStatusHeadersAndBody) {
  // 201 rather than the usual 200, so a status filled in by default would not pass.
  server.reply("/hello", {.status = 201,
                          .headers = {{"X-Zeta", "last-name-first"}, {"X-Alpha", "one"}, {"Set-Cookie", "a=1"},
                                      {"Set-Cookie", "b=2"}},
                          .body = "hello body"});
  WebRequestOptions opts;
  opts.url = server.url("/hello?x=1&y=two");
  // One name three times with another in between: the server must see 1, 2, 3, which fails if
  // repeats are merged, overwritten or regrouped in another order.
  opts.headers = {{"X-Order", "1"}, {"X-Custom", "custom"}, {"X-Order", "2"}, {"X-Order", "3"}};
  int calls = 0;
  const auto mainThread = std::this_thread::get_id();
  std::thread::id calledOn;
  opts.onDone = [&](const WebResult&) {
    ++calls;
    calledOn = std::this_thread::get_id();
  };
  const WebResult r = await(web.start(std::move(opts)));

  ASSERT_EQ(r.state, WebState::Finished) << r.error;
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.body, "hello body");
  // Lookup ignores case: the server sent `X-Alpha` and `X-Zeta`, and the test asks in lower and
  // upper case.
  EXPECT_EQ(r.headers.find("x-alpha").value_or(""), "one");
  EXPECT_EQ(r.headers.find("X-ZETA").value_or(""), "last-name-first");
  EXPECT_FALSE(r.headers.find("X-Missing"));
  std::vector<std::string> cookies;
  // `find` yields a single value, so repeated headers have to be collected from `all()`, which
  // keeps both cookies in the order sent.
  for (const auto& h : r.headers.all())
    if (h.name == "Set-Cookie") cookies.push_back(h.value);
  EXPECT_EQ(cookies, (std::vector<std::string>{"a=1", "b=2"}));
  // "hello body" is 10 bytes. `received` counts what came in, while `expected` is the length the
  // reply declared.
  EXPECT_EQ(r.progress.received, 10u);
  EXPECT_EQ(r.progress.expected, 10);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(calledOn, mainThread);
  EXPECT_EQ(web.pending(), 0u);

  const auto seen = server.requests();
  // Exactly one request also shows that nothing was sent twice, and the fatal check guards the
  // `seen[0]` accesses below.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/hello?x=1&y=two");
  EXPECT_EQ(seen[0].headerValues("X-Order"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(seen[0].header("X-Custom"), "custom");
}

TEST_F(WebRequestsTest, PostSendsUrlEncodedFormFieldsInOrder) {
  server.reply("/form", {.body = "ok"});
  // The values hold a space, both form separators, multi-byte characters and nothing at all, and
  // `zeta` appears twice. Comparing the decoded form with this vector checks order and duplicates,
  // which a map would lose.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"zeta", "a b&c=d"}, {"alpha", "ünïcode/?+"}, {"empty", ""}, {"zeta", "again"}};
  const WebResult r = await(web.post(server.url("/form"), fields, 2));

  ASSERT_EQ(r.state, WebState::Finished) << r.error;
  EXPECT_EQ(r.body, "ok");
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].form, fields);
  // Encoded, so the separators inside values cannot split fields.
  EXPECT_EQ(seen[0].body.find(' '), std::string::npos);
}

// Servers written against libcurl's encoding see the same bytes: every byte value, alone and in a run.
TEST(FormEncoding, MatchesLibcurlForEveryByte) {
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  // Includes the zero byte, so the text has to be handled by its length and not as a C string.
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  std::vector<std::string> cases{all, "", "plain", R"([{"cmd":"move","x":-3.25}])"};
  for (int c = 0; c < 256; ++c) cases.emplace_back(1, static_cast<char>(c));
  for (const std::string& text : cases) {
    // libcurl allocates the result, so each one goes back through `curl_free`. A length of 0 makes
    // libcurl measure the text itself, which still gives an empty string for the "" case.
    char* expected = curl_easy_escape(curl, text.data(), static_cast<int>(text.size()));
    // Starting from text that is already there shows that the function appends and leaves earlier
    // output alone.
    std::string ours = "prefix&";
    engine::appendFormEncoded(ours, text);
    // The cast through `unsigned char` prints bytes 128 to 255 as positive numbers; -1 marks the
    // cases that are not a single byte.
    EXPECT_EQ(ours, std::string("prefix&") + expected) << "byte " << (text.size() == 1 ? int(static_cast<unsigned char>(text[0])) : -1);
    curl_free(expected);
  }
  curl_easy_cleanup(curl);
}

TEST_F(WebRequestsTest, ProgressReachesTheMainThreadInIncreasingOrderBeforeCompletion) {
  // 8192 bytes in chunks of 1024 make 8 chunks 5 ms apart, long enough for several frames to see
  // the body grow.
  const std::string body(8 * 1024, 'p');
  server.reply("/slow", {.body = body, .fault = HttpReply::Fault::Slow, .chunkBytes = 1024, .chunkDelay = 5ms});
  std::vector<engine::WebProgress> seen;
  bool doneAfterProgress = false;
  const auto mainThread = std::this_thread::get_id();
  bool offMainThread = false;
  WebRequestOptions opts;
  opts.url = server.url("/slow");
  opts.timeoutSeconds = 3;
  opts.onProgress = [&](const engine::WebProgress& p) {
    offMainThread |= std::this_thread::get_id() != mainThread;
    seen.push_back(p);
  };
  opts.onDone = [&](const WebResult& r) {
    // Evaluated inside the done callback, so the report carrying the full size must already have
    // been delivered by then.
    doneAfterProgress = !seen.empty() && seen.back().received == r.body.size();
  };
  const WebResult r = await(web.start(std::move(opts)));

  ASSERT_EQ(r.state, WebState::Finished) << r.error;
  EXPECT_EQ(r.body, body);
  EXPECT_FALSE(offMainThread);
  // How many reports arrive depends on timing; two is the least that lets the loop below compare
  // neighbours.
  ASSERT_GE(seen.size(), 2u);
  // Strictly greater: a report repeating the previous count fails as well as one going backwards.
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].received, seen[i - 1].received);
  for (const auto& p : seen) EXPECT_EQ(p.expected, static_cast<std::int64_t>(body.size()));
  EXPECT_EQ(seen.back().received, body.size());
  EXPECT_TRUE(doneAfterProgress);
}

// One row of the table below. `setUp` may be null when the server needs no scripted reply; `opts`
// must set the url. `status` is the last HTTP status received, kept even when the request fails,
// and 0 if none came.
struct EndCase {
  const char* name;
  std::function<void(HttpServer&)> setUp;
  std::function<void(WebRequestOptions&, HttpServer&)> opts;
  WebState expected;
  long status;
};

TEST_F(WebRequestsTest, EndsInTheStateTheFailureCallsFor) {
  // Lambdas in the table capture this by reference, so it must outlive `cases`. Its 4096 bytes are
  // well over the limit of 1000 used below.
  const std::string big(4096, 'b');
  const std::vector<EndCase> cases = {
      {"a 404 is a finished request",
       nullptr, [](WebRequestOptions& s, HttpServer& srv) { s.url = srv.url("/nothing-here"); }, WebState::Finished,
       404},
      {"a 500 is a finished request",
       [](HttpServer& srv) { srv.reply("/boom", {.status = 500, .body = "x"}); },
       [](WebRequestOptions& s, HttpServer& srv) { s.url = srv.url("/boom"); }, WebState::Finished, 500},
      {"a redirect to http is followed",
       [](HttpServer& srv) {
         srv.reply("/moved", {.status = 302, .headers = {{"Location", srv.url("/target")}}});
         srv.reply("/target", {.body = "arrived"});
       },
       [](WebRequestOptions& s, HttpServer& srv) { s.url = srv.url("/moved"); }, WebState::Finished, 200},
      {"a redirect to another scheme is refused",
       [](HttpServer& srv) {
         // The expected status stays 302, because the refused hop brings no reply of its own to
         // replace it.
         srv.reply("/to-ftp", {.status = 302, .headers = {{"Location", "ftp://127.0.0.1:" + std::to_string(srv.port()) + "/x"}}});
       },
       [](WebRequestOptions& s, HttpServer& srv) { s.url = srv.url("/to-ftp"); }, WebState::Error, 302},
      {"a non-web scheme is refused", nullptr,
       [](WebRequestOptions& s, HttpServer&) { s.url = "file:///etc/hostname"; }, WebState::Error, 0},
      {"a refused connection is an error", [](HttpServer& srv) { srv.refuse(); },
       [](WebRequestOptions& s, HttpServer& srv) { s.url = srv.url("/any"); }, WebState::Error, 0},
      {"a connection dropped mid-reply is an error",
       [&](HttpServer& srv) { srv.reply("/drop", {.body = big, .fault = HttpReply::Fault::Drop}); },
       [](WebRequestOptions& s, HttpServer& srv) { s.url = srv.url("/drop"); }, WebState::Error, 200},
      {"a stalled reply times out",
       [](HttpServer& srv) { srv.reply("/stall", {.fault = HttpReply::Fault::Stall}); },
       [](WebRequestOptions& s, HttpServer& srv) {
         // Nothing arrives within the 0.2 s, not even a status line, hence status 0.
         s.url = srv.url("/stall");
         s.timeoutSeconds = 0.2;
       },
       WebState::TimedOut, 0},
      {"a slow body past the time limit times out",
       [&](HttpServer& srv) {
         // 4096 bytes in chunks of 100 make 41 chunks, about 2 s at 50 ms each against a limit of
         // 0.3 s. Data keeps coming every 50 ms, so this shows the limit covers the whole transfer
         // and not just silence. The headers came early, hence status 200.
         srv.reply("/slow", {.body = big, .fault = HttpReply::Fault::Slow, .chunkBytes = 100, .chunkDelay = 50ms});
       },
       [](WebRequestOptions& s, HttpServer& srv) {
         s.url = srv.url("/slow");
         s.timeoutSeconds = 0.3;
       },
       WebState::TimedOut, 200},
      {"a declared body over the limit is refused",
       [&](HttpServer& srv) { srv.reply("/big", {.body = big}); },
       [](WebRequestOptions& s, HttpServer& srv) {
         s.url = srv.url("/big");
         s.maxBodyBytes = 1000;
       },
       WebState::Error, 200},
      {"an undeclared body growing over the limit is refused",
       [&](HttpServer& srv) { srv.reply("/chunked", {.body = big, .fault = HttpReply::Fault::Chunked, .chunkBytes = 512}); },
       [](WebRequestOptions& s, HttpServer& srv) {
         // No length is announced, so the limit can only be hit while reading: the first chunk
         // brings 512 bytes, the second 1024, which is over 1000.
         s.url = srv.url("/chunked");
         s.maxBodyBytes = 1000;
       },
       WebState::Error, 200},
      {"a body exactly at the limit is read",
       [&](HttpServer& srv) { srv.reply("/chunked", {.body = big, .fault = HttpReply::Fault::Chunked, .chunkBytes = 512}); },
       [&](WebRequestOptions& s, HttpServer& srv) {
         // The limit is inclusive: 8 chunks of 512 give 4096, equal to `maxBodyBytes`, and the
         // request still finishes.
         s.url = srv.url("/chunked");
         s.maxBodyBytes = big.size();
       },
       WebState::Finished, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for each row, so that a refused port or a scripted path does not carry over
    // to the next. It must exist before `setUp` and `opts` run, as both build urls from it.
    HttpServer srv;
    if (c.setUp) c.setUp(srv);
    WebRequestOptions opts;
    // Set before the row's own `opts`, which can then shorten it.
    opts.timeoutSeconds = 2;
    c.opts(opts, srv);
    // Read now, because `opts` is moved into the request on the next line.
    const std::uint64_t limit = opts.maxBodyBytes;
    const WebResult r = await(web.start(std::move(opts)));
    EXPECT_EQ(r.state, c.expected) << engine::toString(r.state) << ": " << r.error;
    EXPECT_EQ(r.status, c.status);
    // Error text is present exactly when the state is not `Finished`, so the 404 and 500 rows must
    // have none.
    EXPECT_EQ(r.error.empty(), c.expected == WebState::Finished) << r.error;
    if (limit > 0) {
      EXPECT_LE(r.body.size(), limit);
    }
    // Of all the rows, only the followed redirect can pass this test: the 404 and 500 rows have
    // other statuses, and the exact-limit row has a limit of 4096.
    if (c.expected == WebState::Finished && c.status == 200 && limit == 0) {
      EXPECT_EQ(r.body, "arrived");
    }
  }
}

TEST_F(WebRequestsTest, ConnectingTooLongIsAConnectionTimeout) {
  // With this kernel setting a full accept queue answers with a reset: the trick below cannot work.
  if (!testing_support::UnacceptedListener::kernelDropsOverflow())
    GTEST_FAIL() << "cannot check: tcp_abort_on_overflow is on, so a full accept queue refuses instead of dropping";
  testing_support::UnacceptedListener listener;
  if (listener.port() == 0) GTEST_FAIL() << "cannot check: no loopback listener that never accepts could be set up";
  WebRequestOptions opts;
  opts.url = listener.url();
  // Far below the total limit of 2 s, so the connect limit expires first and the state must be
  // `ConnectionTimedOut`, not `TimedOut`.
  opts.connectTimeoutSeconds = 0.2;
  opts.timeoutSeconds = 2;
  const WebResult r = await(web.start(std::move(opts)));
  EXPECT_EQ(r.state, WebState::ConnectionTimedOut) << engine::toString(r.state) << ": " << r.error;
  EXPECT_EQ(r.status, 0);
}

TEST_F(WebRequestsTest, AServerCertificateThatIsNotTrustedFailsTheRequest) {
  testing_support::TempDir dir;
  const std::string cert = (dir.path() / "cert.pem").string(), key = (dir.path() / "key.pem").string();
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert +
                           "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0)
    GTEST_FAIL() << "cannot check: the openssl tool makes the test certificate (./run setup installs openssl)";
  HttpServer tls(cert, key);
  tls.reply("/secret", {.body = "should not be read"});
  const WebResult r = await(web.get(tls.url("/secret"), 2));
  EXPECT_EQ(r.state, WebState::Error);
  EXPECT_NE(r.error.find("certificate"), std::string::npos) << r.error;
  EXPECT_TRUE(r.body.empty());
  // The connection fails during the handshake, before the request itself is sent, so the server
  // has nothing on record.
  EXPECT_TRUE(tls.requests().empty());
}

// A reply may redirect a few times, but a request that started on https never goes on over plain
// http, where anyone on the way could answer for the server.
TEST_F(WebRequestsTest, RedirectsAreLimitedAndNeverLeaveHttps) {
  // Builds the chain /r0 to /r6, where each of the first six paths redirects to the next.
  for (int i = 0; i < 6; ++i)
    server.reply("/r" + std::to_string(i), {.status = 302, .headers = {{"Location", "/r" + std::to_string(i + 1)}}});
  server.reply("/r6", {.body = "end of the chain"});
  // Starting at /r1 takes five redirects to reach /r6 and succeeds. Starting at /r0 takes six and
  // fails, which pins the limit at five.
  const WebResult five = await(web.get(server.url("/r1"), 3));
  EXPECT_EQ(five.state, WebState::Finished) << five.error;
  EXPECT_EQ(five.body, "end of the chain");
  const WebResult six = await(web.get(server.url("/r0"), 3));
  EXPECT_EQ(six.state, WebState::Error);
  EXPECT_NE(six.error.find("redirect"), std::string::npos) << six.error;

  testing_support::TempDir dir;
  const auto certificate = testing_support::makeTestCertificate(dir.path());
  HttpServer tls(certificate.cert, certificate.key);
  tls.reply("/moved", {.status = 301, .headers = {{"Location", tls.url("/secure")}}});
  tls.reply("/secure", {.body = "over tls"});
  tls.reply("/down", {.status = 302, .headers = {{"Location", server.url("/plain")}}});
  server.reply("/plain", {.body = "anyone could have sent this"});
  // Names the test certificate as the CA file, so a failure below comes from the redirect and not
  // from the certificate. The successful /moved request confirms that this setup works.
  const auto overTls = [&](const std::string& path) {
    WebRequestOptions opts;
    opts.url = tls.url(path);
    opts.timeoutSeconds = 3;
    opts.caFile = certificate.cert;
    return await(web.start(std::move(opts)));
  };
  const WebResult secure = overTls("/moved");
  EXPECT_EQ(secure.state, WebState::Finished) << secure.error;
  EXPECT_EQ(secure.body, "over tls");
  const WebResult down = overTls("/down");
  EXPECT_EQ(down.state, WebState::Error);
  EXPECT_TRUE(down.body.empty());
  // The plain server must not even have been asked. It also recorded the chain requests above, so
  // the check goes by target instead of expecting an empty list.
  for (const auto& r : server.requests()) EXPECT_NE(r.target, "/plain");
}

// A body written to a file as it arrives: nothing of it in the result, the same bytes on disk, and
// the limit applies as to a body kept in memory.
TEST_F(WebRequestsTest, ABodyGoesToItsFileAsItArrives) {
  testing_support::TempDir dir;
  const std::string bytes(64 * 1024, 'q');
  // 16 chunks of 4096 bytes, 20 ms apart, take about 0.3 s, which leaves time to look at the file
  // during the transfer.
  server.reply("/slow", {.body = bytes, .fault = HttpReply::Fault::Slow, .chunkBytes = 4096, .chunkDelay = 20ms});
  WebRequestOptions opts;
  opts.url = server.url("/slow");
  opts.bodyFile = (dir.path() / "body").string();
  std::uintmax_t sizeMidway = 0;
  opts.onProgress = [&](const engine::WebProgress& p) {
    // Samples the file once at least 32768 bytes are reported, and keeps the first size that is
    // not zero.
    if (p.received >= bytes.size() / 2 && sizeMidway == 0) sizeMidway = std::filesystem::file_size(dir.path() / "body");
  };
  const WebResult r = await(web.start(std::move(opts)));
  ASSERT_EQ(r.state, WebState::Finished) << r.error;
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(r.progress.received, bytes.size());
  EXPECT_EQ(testing_support::readFile(dir.path() / "body"), bytes);
  // Half-way through, the bytes so far were on disk already (not all held back until the end).
  EXPECT_GT(sizeMidway, 0u);
  // A size below the full 65536 shows that the sample was taken while the body was still arriving.
  EXPECT_LT(sizeMidway, bytes.size());

  WebRequestOptions capped;
  capped.url = server.url("/slow");
  capped.bodyFile = (dir.path() / "capped").string();
  // 10240 bytes fall inside the third chunk: two chunks give 8192, three give 12288.
  capped.maxBodyBytes = 10 * 1024;
  const WebResult over = await(web.start(std::move(capped)));
  EXPECT_EQ(over.state, WebState::Error);
  // `file_size` throws if the file is missing, so this also relies on the partial file staying in
  // place after the error.
  EXPECT_LE(std::filesystem::file_size(dir.path() / "capped"), 10u * 1024);
}

TEST_F(WebRequestsTest, AbortEndsTheRequestAtOnceAndNothingFollows) {
  server.reply("/stall", {.fault = HttpReply::Fault::Stall});
  std::vector<WebState> ends;
  WebRequestOptions opts;
  opts.url = server.url("/stall");
  opts.onDone = [&](const WebResult& r) { ends.push_back(r.state); };
  WebRequest r = web.start(std::move(opts));
  // Waits until the server has the request, so the abort hits one that is really in flight.
  ASSERT_TRUE(framesUntil(world, [&] { return !server.requests().empty(); }));
  EXPECT_FALSE(r.done());

  // No frame runs between this call and the checks, so the state change and the `onDone` call must
  // both happen inside `abort()`.
  r.abort();
  EXPECT_EQ(r.state(), WebState::Aborted);
  EXPECT_EQ(ends, std::vector<WebState>{WebState::Aborted});
  // A second abort must not report again, and the five frames give any late delivery the chance to
  // show up.
  r.abort();
  world.frames(5);
  EXPECT_EQ(ends, std::vector<WebState>{WebState::Aborted});
  EXPECT_EQ(web.pending(), 0u);
}

TEST_F(WebRequestsTest, AbortAfterTheResultArrivedChangesNothing) {
  server.reply("/fast", {.body = "quick"});
  WebRequest r = web.get(server.url("/fast"), 2);
  ASSERT_TRUE(framesUntil(world, [&] { return r.done(); }));
  // The result was already delivered, so aborting must neither change the state nor drop the body.
  r.abort();
  EXPECT_EQ(r.state(), WebState::Finished);
  EXPECT_EQ(r.result().body, "quick");
}

// The url is taken by value, so the suspended routine owns its copy; the other arguments are
// references that the caller keeps alive. After resuming, the routine touches `world` and the
// outputs but no longer `web`, which lets a test destroy `web` while the routine waits.
engine::Routine fetchInRoutine(WebRequests& web, std::string url, engine::World& world, std::int64_t& startFrame,
                               std::int64_t& endFrame, WebResult& out) {
  startFrame = world.time().frameCount;
  out = co_await web.get(std::move(url), 3);
  endFrame = world.time().frameCount;
}

TEST_F(WebRequestsTest, ARoutineWaitsForTheResultAcrossFrames) {
  server.reply("/slow", {.body = std::string(2048, 's'), .fault = HttpReply::Fault::Slow, .chunkBytes = 512,
                         .chunkDelay = 20ms});
  std::int64_t startFrame = -1, endFrame = -1;
  WebResult out;
  world.frames(1);
  const auto id = world->routines().start(
      fetchInRoutine(web, server.url("/slow"), world.world(), startFrame, endFrame, out));
  ASSERT_NE(id, 0u);
  // `start` has returned and no frame has run since, so the routine cannot have its result yet.
  EXPECT_EQ(out.state, WebState::Pending);
  ASSERT_TRUE(framesUntil(world, [&] { return !world->routines().running(id); }));

  EXPECT_EQ(out.state, WebState::Finished) << out.error;
  EXPECT_EQ(out.body, std::string(2048, 's'));
  EXPECT_GT(endFrame, startFrame + 1);  // it really waited frames for the slow body
}

TEST(WebRequestsLifetime, DestructionWithRequestsInFlightAbortsThemWithoutCallbacks) {
  TestWorld world;
  HttpServer server;
  server.reply("/stall", {.fault = HttpReply::Fault::Stall});
  server.reply("/fast", {.body = "done"});
  // Held by pointer so the test can destroy it midway while the world, the server and the handles
  // live on.
  auto web = std::make_unique<WebRequests>(world.world());
  int callbacks = 0;
  auto count = [&](const WebResult&) { ++callbacks; };
  WebRequestOptions stalled;
  stalled.url = server.url("/stall");
  stalled.onDone = count;
  WebRequest inFlight = web->start(std::move(stalled));
  WebRequestOptions fast;
  fast.url = server.url("/fast");
  fast.onDone = count;
  fast.onProgress = [&](const engine::WebProgress&) { ++callbacks; };
  WebRequest queued = web->start(std::move(fast));
  // A routine parked on the stalled request must not stay parked for ever.
  std::int64_t startFrame = -1, endFrame = -1;
  WebResult routineSaw;
  const auto id = world->routines().start(
      fetchInRoutine(*web, server.url("/stall"), world.world(), startFrame, endFrame, routineSaw));

  // Let the fast result reach the queue without running a frame, so it is still undelivered.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // Sleeps instead of using `framesUntil`, whose frames would deliver the queued entries and
  // remove the very situation under test.
  while (world->mainThread().pending() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  ASSERT_GE(world->mainThread().pending(), 2u) << "the fast reply never arrived";
  web.reset();

  EXPECT_EQ(inFlight.state(), WebState::Aborted);
  // The fast reply had arrived but was not delivered, so it counts as aborted too: a request ends
  // on delivery, not on arrival.
  EXPECT_EQ(queued.state(), WebState::Aborted);
  // The routine resumes in frames run after `web` is gone, and sees `Aborted` as its result.
  ASSERT_TRUE(framesUntil(world, [&] { return !world->routines().running(id); }, 2s));
  EXPECT_EQ(routineSaw.state, WebState::Aborted);
  EXPECT_EQ(callbacks, 0);
  // The handle outlives the `WebRequests` it came from; aborting through it must remain a call
  // without effect.
  inFlight.abort();
  EXPECT_EQ(callbacks, 0);
}

TEST(WebRequestsLifetime, ADroppedHandleStillCompletes) {
  TestWorld world;
  HttpServer server;
  server.reply("/fast", {.body = "kept"});
  WebRequests web(world.world());
  std::string body;
  {
    // Options and handle both go away with this block, while `body` lives outside it because the
    // callback writes to it later.
    WebRequestOptions opts;
    opts.url = server.url("/fast");
    opts.onDone = [&](const WebResult& r) { body = r.body; };
    (void)web.start(std::move(opts));
  }
  // With no handle left to ask, the filled body is the only sign of completion.
  ASSERT_TRUE(framesUntil(world, [&] { return !body.empty(); }));
  EXPECT_EQ(body, "kept");
}

}  // namespace

namespace {

// Checks that a world with a fixed step is held back to real time while a request is in flight, so
// a run cannot use up its frames before the reply comes. The step is 0.02 s and the reply is
// delayed by 0.3 s.
TEST(WebRequestsOnAFixedClock, ARunKeepsGameTimeToRealTimeWhileARequestIsInFlight) {
  HttpServer server;
  HttpReply slow{200, {}, "late"};
  slow.delay = 300ms;
  server.reply("/slow", slow);
  TestWorld world(0.02);
  WebRequests web(world.world());
  // A negative start value marks that the callback has not run, since game time at the reply
  // cannot be below zero.
  double gameTimeAtReply = -1;
  std::chrono::duration<double> realAtReply{};
  const auto start = std::chrono::steady_clock::now();
  WebRequestOptions opts;
  opts.url = server.url("/slow");
  opts.timeoutSeconds = 5;
  opts.onDone = [&](const WebResult&) {
    gameTimeAtReply = world->time().time;
    realAtReply = std::chrono::steady_clock::now() - start;
  };
  web.start(std::move(opts));
  // 100 frames of 0.02 s: two seconds of game time, which must not pass before the reply does.
  world->run(100);
  ASSERT_GE(gameTimeAtReply, 0) << "the run ended before the reply came";
  // The reply needs 0.3 s, or 15 steps of 0.02 s; the 0.05 s of slack here and in the next check
  // is two and a half steps.
  EXPECT_GE(gameTimeAtReply, 0.25) << "the reply took 0.3 s of real time";
  EXPECT_LE(gameTimeAtReply, realAtReply.count() + 0.05) << "game time ran ahead of real time";
  // With nothing in flight the clock goes at its own pace again.
  const auto idle = std::chrono::steady_clock::now();
  world->run(100);
  // These 100 frames are again 2 s of game time; finishing in under 1 s of real time shows that
  // the holding back has stopped.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - idle).count(), 1.0);
}

}  // namespace
