// The statistics reporter against a real statistics fixture: the scripts' form posts with headers
// and callbacks, the guide report, the loading screen's progress record and the script error report.
#include <nlohmann/json.hpp>

#include "frame/event_manager.h"
#include "frame/lua_manager.h"
#include "script/vm.h"
#include "tests/net/net_fixture.h"

namespace net_test {
namespace {

using testing_support::FixtureReply;
using Fields = std::vector<std::pair<std::string, std::string>>;

// The network is added before the reporter, and one frame lets both start. The statistics server
// is a local fixture, so tests can read back exactly what was posted.
struct DataCountRequestTest : NetTest {
  net::DataCountRequest* dcr = nullptr;
  DataCountRequestTest() {
    addNetwork();
    dcr = addReporter();
    tw.frames(1);
  }
  // True once no post is outstanding. A callback having run is a separate condition, so a test
  // that counts callbacks waits for both.
  bool settled() {
    return until([&] { return dcr->pending() == 0; });
  }
};

// Headers and form fields are given as flat lists, name and value in turn. The value "&=" consists
// of the form encoding's own separators and "v 1" holds a blank; both must be escaped in the body
// to come back as one field each.
TEST_F(DataCountRequestTest, HeadersOfTheRecordAndFieldsOfTheFormGoOnThePost) {
  Recorder cb(1);
  dcr->Post(stat.url() + "?r=custom", net::DataCountRequest::createHeader({"X-A", "1", "X-B", "2"}),
            net::DataCountRequest::createForm({"k1", "v 1", "k2", "&="}), cb.fn);
  ASSERT_TRUE(until([&] { return cb.count() == 1; }));
  const auto r = stat.requests().at(0);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/stat?r=custom");
  EXPECT_EQ(r.header("X-A"), "1");
  EXPECT_EQ(r.header("X-B"), "2");
  std::size_t custom = 0;
  // Adds one for each header whose name starts with "X-", which shows that nothing beyond the two
  // given ones was added under that prefix.
  for (const auto& [k, v] : r.headers) custom += k.rfind("X-", 0) == 0;
  EXPECT_EQ(custom, 2u);
  EXPECT_EQ(r.form, (Fields{{"k1", "v 1"}, {"k2", "&="}}));
  // On success the callback gets two arguments, and both carry the reply's text.
  ASSERT_EQ(cb.calls->at(0).size(), 2u);
  EXPECT_EQ(cb.calls->at(0)[0].asString(), "ok");
  EXPECT_EQ(cb.calls->at(0)[1].asString(), "ok");
}

// A list of odd length has a name without a value, and a header name may appear only once. Post
// itself throws for a header that is a number or a form that is a string, and does so before the
// request is counted, so pending stays at 0.
TEST_F(DataCountRequestTest, BadRecordsAndFormsAreRefused) {
  EXPECT_THROW(net::DataCountRequest::createHeader({"X-A", "1", "X-B"}), std::invalid_argument);
  EXPECT_THROW(net::DataCountRequest::createHeader({"X-A", "1", "X-A", "2"}), std::invalid_argument);
  EXPECT_THROW(net::DataCountRequest::createForm({"k"}), std::invalid_argument);
  Recorder cb(1);
  EXPECT_THROW(dcr->Post(stat.url(), engine::Value(3), engine::Value(), cb.fn), std::exception);
  EXPECT_THROW(dcr->Post(stat.url(), engine::Value(), engine::Value("form"), cb.fn), std::exception);
  EXPECT_EQ(dcr->pending(), 0u);
}

// An error status, with or without a body, and a dropped connection look the same to the caller:
// one call with nil, and the "err" body is not passed on.
TEST_F(DataCountRequestTest, AFailedPostCallsTheCallbackOnceWithNothing) {
  FixtureReply dropped;
  dropped.drop = true;
  for (const FixtureReply& reply : {FixtureReply{500, {}, "err"}, FixtureReply{404, {}, ""}, dropped}) {
    SCOPED_TRACE(reply.status);
    stat.setReply(reply);
    Recorder cb(1);
    dcr->Post1(stat.url(), engine::Value(), cb.fn, {"data", "x"});
    ASSERT_TRUE(until([&] { return cb.count() == 1; }));
    ASSERT_TRUE(settled());
    // Extra frames after everything has settled give a second, unwanted callback the chance to
    // show itself.
    tw.frames(3);
    EXPECT_EQ(cb.texts(), std::vector<std::string>{"<nil>"});
  }
  Recorder refused(2);
  dcr->Post(stat.url().replace(0, 4, "ftp"), engine::Value(), engine::Value(), refused.fn);
  ASSERT_TRUE(until([&] { return refused.count() == 1; }));
  EXPECT_EQ(refused.texts(), std::vector<std::string>{"<nil>"});
}

// Numbers travel as their plain text, 7 as "7" and 0.5 as "0.5", and the entries keep the table's
// order. A nil form is posted as an empty one, and the callback may be null.
TEST_F(DataCountRequestTest, TableFormsKeepTheirEntries) {
  engine::ValueMap table{{engine::Value("name"), engine::Value("Ann")}, {engine::Value("level"), engine::Value(7)},
                         {engine::Value("ratio"), engine::Value(0.5)}};
  dcr->Post2(stat.url(), engine::Value(), engine::Value(table), nullptr);
  dcr->Post2(stat.url(), engine::Value(), engine::Value(), nullptr);
  ASSERT_TRUE(until([&] { return stat.requests().size() == 2; }));
  std::vector<Fields> forms;
  for (const auto& r : stat.requests()) forms.push_back(r.form);
  // The two posts may arrive in either order; sorting puts the empty form first.
  std::sort(forms.begin(), forms.end());
  EXPECT_EQ(forms[0], Fields{});
  EXPECT_EQ(forms[1], (Fields{{"name", "Ann"}, {"level", "7"}, {"ratio", "0.5"}}));
}

// The report has a fixed layout with a blank after each comma, so it is compared as text and not
// as parsed JSON. Quotes inside a value must come out as \" or the record would no longer parse,
// which the last check confirms.
TEST_F(DataCountRequestTest, TheGuideReportIsItsFixedTextWithEscapedValues) {
  frame::AppConst::set_game_version("3.1.0");
  dcr->Post3("12");
  dcr->Post3("say \"hi\"");
  ASSERT_TRUE(until([&] { return stat.reports("statistic/finishguide").size() == 2; }));
  std::vector<std::string> data;
  for (const auto& r : stat.reports("statistic/finishguide")) data.push_back(r.field("data").value_or(""));
  // Arrival order is open. The texts are equal up to the Guide value, where "1" sorts before "s",
  // so the report for 12 comes first.
  std::sort(data.begin(), data.end());
  EXPECT_EQ(data[0], R"j({"UserId":"device-7", "Guide":"12", "GameEdition":"3.1.0", "GameSystem":"Linux 6.1 (Debian 12)"})j");
  EXPECT_EQ(data[1], R"j({"UserId":"device-7", "Guide":"say \"hi\"", "GameEdition":"3.1.0", "GameSystem":"Linux 6.1 (Debian 12)"})j");
  EXPECT_TRUE(nlohmann::json::accept(data[1]));
}

// The record is built from the argument, the network's clock offset and the platform's device
// data. Guide is the argument plus 100, so 2 is sent as 102, and GameTime is the local time less
// offTime, here 20 seconds.
TEST_F(DataCountRequestTest, TheLoadingScreenPostsItsProgressRecord) {
  network->offTime = 20;
  net::DataCountRequest::PostLoadingProgress(2);
  ASSERT_TRUE(until([&] { return stat.requests().size() == 1; }));
  const auto r = stat.requests()[0];
  EXPECT_EQ(r.target, "/stat?r=statistic/finishguide");
  ASSERT_EQ(r.form.size(), 1u);
  EXPECT_EQ(r.form[0].first, "data");
  const std::string& text = r.form[0].second;
  // The ordered variant keeps the keys as they were sent; plain json would sort them and hide a
  // change of order.
  const auto record = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : record.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"DeviceId", "Guide", "UserId", "GameTime", "GameEdition", "GameSystem",
                                            "GameArea", "MemorySize", "DeviceMode", "ABTest"}));
  EXPECT_EQ(record["Guide"], 102);
  EXPECT_EQ(record["UserId"], "");
  EXPECT_EQ(record["ABTest"], "");
  EXPECT_EQ(record["DeviceId"], "device-7");
  EXPECT_EQ(record["GameEdition"], "1") << "a test package";
  EXPECT_EQ(record["MemorySize"], "3072");
  EXPECT_EQ(record["DeviceMode"], "TestPhone");
  // One second of tolerance, as the clock may tick between the post and this check.
  EXPECT_NEAR(std::stoll(record["GameTime"].get<std::string>()), net::localSeconds() - 20, 1);
  // "Linux" has five letters, so the first blank in the whole text must be the one right after it,
  // inside the system's name. A blank after an earlier comma or colon would be found sooner.
  EXPECT_EQ(text.find(' '), text.find("Linux") + 5) << "compact: the only blanks are inside values";
  frame::AppConst::packageType = 0;
  // progressRecord builds the same record without posting it. With packageType 0 the edition is
  // the real game version instead of "1".
  EXPECT_EQ(nlohmann::json::parse(net::DataCountRequest::progressRecord(1))["GameEdition"], frame::AppConst::game_version());
}

TEST_F(DataCountRequestTest, AScriptErrorReachesTheStatisticsServerOnlyWhenTheScriptsReportIt) {
  testing_support::TempDir data;
  // The data folder is set before the Lua manager is added, so that the manager starts with it.
  tw->platform().dataFolder = data.str();
  frame::AppFacade& facade = frame::AppFacade::Instance();
  facade.AddManager<frame::EventManager>(frame::ManagerName::Event);
  facade.AddManager<frame::LuaManager>(frame::ManagerName::Lua);
  auto* lua = facade.GetManager<frame::LuaManager>(frame::ManagerName::Lua);
  ASSERT_TRUE(lua && lua->vm());
  // An error the host catches is logged, not posted: the scripts decide what is reported.
  EXPECT_FALSE(lua->vm()->doString("error('caught by the host')", "errors"));
  // The script catches its own error and hands it to catchLuaException, which raises
  // lua_exception_event; the listener passes the text to sendLuaException. Without that listener
  // nothing would be posted.
  ASSERT_TRUE(lua->vm()->doString(R"(
    LuaHelper.GetEventManager():addListener("lua_exception_event", function(text)
      LuaHelper.GetNetManager():sendLuaException(text)
    end)
    local ok, e = pcall(error, "handled by the script")
    Util.catchLuaException(e, "the stack")
  )", "handler"));
  ASSERT_TRUE(until([&] { return stat.reports("statistic/unusual").size() == 1; }));
  // Frames go on after the first report and the client is left to finish, so a second report, such
  // as one for the first error, would be counted below.
  tw.frames(5);
  ASSERT_TRUE(until([&] { return client().web().pending() == 0; }));
  const auto reports = stat.reports("statistic/unusual");
  ASSERT_EQ(reports.size(), 1u);
  const std::string text = reports[0].field("data").value_or("");
  // The doubled backslash is deliberate: the posted text holds a backslash and an n as two
  // characters, not a line break.
  EXPECT_EQ(text.rfind("------ Lua error begin ------\\n", 0), 0u) << text;
  EXPECT_NE(text.find("handled by the script"), std::string::npos) << text;
  EXPECT_EQ(text.find("caught by the host"), std::string::npos) << text;
}

// The script reaches both servers, a form post to the statistics fixture and a message to the
// game's, and leaves the replies in the global table got, where the later evals can read them.
TEST_F(DataCountRequestTest, ScriptsPostThroughTheReporter) {
  testing_support::TempDir data;
  tw->platform().dataFolder = data.str();
  frame::AppFacade::Instance().AddManager<frame::LuaManager>(frame::ManagerName::Lua);
  auto* lua = frame::AppFacade::Instance().GetManager<frame::LuaManager>(frame::ManagerName::Lua);
  ASSERT_TRUE(lua->vm()->doString(R"(
    got = {}
    local dcr = LuaHelper.GetDCRequest()
    local header = DataCountRequest.createHeader({"X-Game", "demo"})
    dcr:Post1(")" + stat.url() + R"(?r=s", header, function(text) got.reply = text end, {"data", "x"})
    local net = LuaHelper.GetNetManager()
    net:sendMessageString('{"cmd":"hello"}', function(reply) got.net = reply end, 0)
    got.order = net:getNextCmdOrder()
  )", "script"));
  // The two replies can come in either order, so the wait asks for both. A failed or empty eval
  // counts as not yet.
  ASSERT_TRUE(until([&] {
    auto v = lua->vm()->eval("return got.reply ~= nil and got.net ~= nil");
    return v && !v->empty() && (*v)[0].asBool();
  }));
  EXPECT_EQ(lua->vm()->eval("return got.reply")->at(0).asString(), "ok");
  EXPECT_NE(lua->vm()->eval("return got.net")->at(0).asString().find(R"({"cmd":"hello"})"), std::string::npos);
  EXPECT_EQ(lua->vm()->eval("return got.order")->at(0).asInt(), 1);
  EXPECT_EQ(stat.requests().at(0).header("X-Game"), "demo");

  // Properties as scripts see them.
  ASSERT_TRUE(lua->vm()->doString(R"(
    local net = LuaHelper.GetNetManager()
    net.DowndLoading = true
    net.CommandOrder = 9
    net.offTime = 4
    props = {net.DowndLoading, net:getNextCmdOrder(), net.NET_MESSAGE_EVENT, net.EnterEngine,
             pcall(function() net.NET_MESSAGE_EVENT = "x" end)}
  )", "props"));
  EXPECT_TRUE(network->isDowndLoading);
  // getNextCmdOrder answers CommandOrder plus one without storing it: the script set 9 and was
  // told 10, and the field still holds 9.
  EXPECT_EQ(network->CommandOrder, 9);
  EXPECT_EQ(network->offTime, 4);
  EXPECT_EQ(lua->vm()->eval("return props[2]")->at(0).asInt(), 10);
  EXPECT_EQ(lua->vm()->eval("return props[3]")->at(0).asString(), "NET_MESSAGE");
  EXPECT_FALSE(lua->vm()->eval("return props[4]")->at(0).asBool());
  // pcall stands last in the table, so its results fill the entries from 5 on: first false for the
  // failed assignment, then the error.
  EXPECT_FALSE(lua->vm()->eval("return props[5]")->at(0).asBool()) << "NET_MESSAGE_EVENT is read-only";
}

TEST_F(DataCountRequestTest, ScriptsGetTheFormOfTheTableTheyGive) {
  testing_support::TempDir data;
  tw->platform().dataFolder = data.str();
  frame::AppFacade::Instance().AddManager<frame::LuaManager>(frame::ManagerName::Lua);
  auto* lua = frame::AppFacade::Instance().GetManager<frame::LuaManager>(frame::ManagerName::Lua);
  // The list form takes names and values in turn; a dictionary makes one field per entry.
  const auto form = [&](const std::string& table) {
    // Runs createForm on the given Lua text and joins its name and value pairs. They are sorted
    // first because Lua walks a dictionary in no fixed order. A script error is returned as text,
    // so a failed comparison shows the reason.
    auto r = lua->vm()->eval("local f = DataCountRequest.createForm(" + table + ")" + R"(
      local out = {}
      for i, pair in ipairs(f) do out[i] = pair[1] .. "=" .. pair[2] end
      table.sort(out)
      return table.concat(out, "&"))", "form");
    return r && !r->empty() ? (*r)[0].asString() : "<error> " + lua->vm()->lastError();
  };
  EXPECT_EQ(form(R"({"guide", "7", "step", "2"})"), "guide=7&step=2");
  // The number 2 becomes the text "2", so both ways of writing the table give the same form.
  EXPECT_EQ(form(R"({guide = "7", step = 2})"), "guide=7&step=2");
  EXPECT_EQ(form("{}"), "");
  // Here createForm is called with no argument at all, which counts as an empty form just as an
  // empty table does.
  EXPECT_EQ(form(""), "");
  // And the dictionary's fields travel.
  ASSERT_TRUE(lua->vm()->doString(R"(
    LuaHelper.GetDCRequest():Post(")" + stat.url() + R"(?r=table", nil, DataCountRequest.createForm({guide = "7"}),
                                  function(text) posted = text end))", "post"));
  ASSERT_TRUE(until([&] { return stat.requests().size() == 1; }));
  EXPECT_EQ(stat.requests()[0].form, (Fields{{"guide", "7"}}));
}

}  // namespace
}  // namespace net_test
