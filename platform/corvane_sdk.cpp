/*
 * Simulates an account, social and help-desk SDK inside the process, with outcomes taken from the
 * "corvane_sdk" setting. Most facade calls copy their configured outcome at once and pass a
 * closure to CorvaneSimulator::later, which runs it some frames afterwards on the world's
 * main-thread queue. That closure updates the shared simulator state first and then tells the
 * delegate, if one is set at that moment. Without a running world such results are dropped, and
 * reset discards those still waiting.
 */
#include "platform/corvane_sdk.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "engine/content/settings.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace platform {

using nlohmann::json;

namespace {

CorvaneSimulator& sim() { return CorvaneSimulator::instance(); }

CorvaneError simulatedError(std::int64_t code, std::string message) {
  // Braced initialisers run left to right, so the copy for the second field is made before the
  // last one moves the string away.
  return CorvaneError{code, message, std::move(message)};
}

// Posts `step` to the current world's main-thread queue `frames` times over, so it runs that many
// frames later; `generation` drops it after a reset.
void postAfter(engine::World& world, int frames, std::uint64_t generation, std::shared_ptr<std::function<void()>> step,
               const std::uint64_t* current) {
  // Each run posts the next with one frame less: for 3, the first run posts 2, the second posts 1,
  // and the third calls the step. This counts frames only if the queue leaves tasks posted during
  // a run for the next frame.
  world.mainThread().post([&world, frames, generation, step, current] {
    // The generation was copied when the step was posted, while `current` points at the live
    // counter. The test is repeated on every hop, so a reset at any point in the wait cancels the
    // step.
    if (*current != generation) return;
    if (frames > 1) {
      postAfter(world, frames - 1, generation, step, current);
      return;
    }
    (*step)();
  });
}

// The pointer refers into `object` and is valid only as long as that lives. A key holding JSON
// null counts as present, so the typed readers below refuse it instead of using their fallback.
const json* member(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A missing key gives the fallback, while a wrong type throws. In reset that exception discards
// the entire setting, not just this key.
std::string text(const json& object, const char* key, std::string fallback) {
  const json* v = member(object, key);
  if (!v) return fallback;
  if (!v->is_string()) throw std::invalid_argument(std::string("\"") + key + "\" must be a string");
  return v->get<std::string>();
}

bool flag(const json& object, const char* key, bool fallback) {
  const json* v = member(object, key);
  if (!v) return fallback;
  if (!v->is_boolean()) throw std::invalid_argument(std::string("\"") + key + "\" must be true or false");
  return v->get<bool>();
}

// A missing key leaves `out` untouched, and an object without "ok" means success. For example,
// {"ok": false} yields code 1 with "simulated failure" as both messages.
void readOutcome(const json& object, const char* key, CorvaneSimulator::Outcome& out) {
  const json* v = member(object, key);
  if (!v) return;
  if (!v->is_object()) throw std::invalid_argument(std::string("\"") + key + "\" must be an object");
  out.ok = flag(*v, "ok", true);
  if (const json* code = member(*v, "code")) {
    if (!code->is_number_integer()) throw std::invalid_argument(std::string("\"") + key + "\": \"code\" must be an integer");
    out.error.ErrorCode = code->get<std::int64_t>();
  } else if (!out.ok) {
    // A failure without its own code still gets a non-zero one.
    out.error.ErrorCode = 1;
  }
  out.error.ErrorMsg = text(*v, "msg", out.ok ? "" : "simulated failure");
  // Read after ErrorMsg, which is its fallback: a "msg" alone fills both texts.
  out.error.ErrorLocalizedMsg = text(*v, "localized", out.error.ErrorMsg);
}

// Keys that are absent keep the session's present values, so a setting may override a single
// field. parseConfig calls readOutcome on the same key first, which has already refused anything
// but an object.
void readSession(const json& object, const char* key, CorvaneSession& s) {
  const json* v = member(object, key);
  if (!v) return;
  s.Cvid = text(*v, "cvid", s.Cvid);
  s.SessionKey = text(*v, "session_key", s.SessionKey);
  s.SnsId = text(*v, "sns_id", s.SnsId);
  s.SnsName = text(*v, "sns_name", s.SnsName);
  s.SnsPlatform = text(*v, "sns_platform", s.SnsPlatform);
}

}  // namespace

// ---- simulator ----

CorvaneSimulator& CorvaneSimulator::instance() {
  // Never deleted, so the counter address held by queued steps stays valid until the process ends.
  // reset is called on the new object directly, because going through instance() here would
  // re-enter the initialisation of this static.
  static CorvaneSimulator* s = [] {
    auto* created = new CorvaneSimulator;
    created->reset();
    return created;
  }();
  return *s;
}

CorvaneSimulator::Config CorvaneSimulator::parseConfig(const json& value) {
  Config c;
  if (value.is_null()) return c;
  if (!value.is_object()) throw std::invalid_argument("must be an object");
  if (const json* d = member(value, "delay_frames")) {
    // The integer test comes first, and the range is checked in 64 bits, so the later conversion
    // to int cannot overflow.
    if (!d->is_number_integer() || d->get<std::int64_t>() < 1 || d->get<std::int64_t>() > 1000)
      throw std::invalid_argument("\"delay_frames\" must be a whole number from 1 to 1000");
    c.delayFrames = d->get<int>();
  }
  readOutcome(value, "install", c.install);
  // readOutcome has just verified that this entry is an object, so it can be searched directly;
  // the same holds for "friends" and "request" below.
  if (const json* i = member(value, "install")) c.installMessage = text(*i, "message", c.installMessage);
  c.loggedInAtStart = flag(value, "logged_in_at_start", c.loggedInAtStart);
  readOutcome(value, "express", c.expressLogin);
  readSession(value, "express", c.expressSession);
  readOutcome(value, "facebook", c.facebookLogin);
  readSession(value, "facebook", c.facebookSession);
  readOutcome(value, "bind", c.bind);
  readOutcome(value, "unbind", c.unbind);
  readOutcome(value, "friends", c.friends);
  if (const json* f = member(value, "friends"))
    if (const json* list = member(*f, "list")) {
      if (!list->is_array()) throw std::invalid_argument("\"friends\": \"list\" must be a list");
      for (const json& e : *list) {
        if (!e.is_object()) throw std::invalid_argument("\"friends\": each friend must be an object");
        c.friendList.push_back({text(e, "id", ""), text(e, "name", ""), });
      }
    }
  readOutcome(value, "request", c.request);
  if (const json* r = member(value, "request")) c.requestResult = text(*r, "text", c.requestResult);
  return c;
}

void CorvaneSimulator::reset() {
  // Raised first, so that results posted before the reset no longer match and are dropped when
  // their turn comes.
  ++generation_;
  state = State{};
  // This text is static and lies outside State, so replacing the state alone would leave the old
  // friend list behind.
  CorvaneFBFriend::friendInfos.clear();
  try {
    // The assignment happens only after the entire value has been parsed; a refused setting cannot
    // leave a half-filled configuration.
    config = parseConfig(engine::Settings::current().getJson("corvane_sdk"));
  } catch (const std::exception& e) {
    engine::log::error("[corsdk] the corvane_sdk setting is refused ({}); the simulator uses its defaults", e.what());
    config = Config{};
  }
  if (config.loggedInAtStart) {
    state.loggedIn = true;
    state.session = config.expressSession;
  }
}

void CorvaneSimulator::later(std::function<void()> result) {
  engine::World* world = engine::World::currentOrNull();
  // There is no queue to post to, so the delegate hears nothing about this call, neither success
  // nor error.
  if (!world) {
    engine::log::warn("[corsdk] no running world: an SDK result is dropped");
    return;
  }
  // At least one frame always passes, even if code has set delayFrames to 0, so a delegate is not
  // called from inside the call that asked. The shared pointer lets each hop pass the closure on
  // without copying it.
  postAfter(*world, std::max(1, config.delayFrames), generation_, std::make_shared<std::function<void()>>(std::move(result)),
            &generation_);
}

// ---- core ----

CorvaneSdk& CorvaneSdk::Instance() {
  static CorvaneSdk facade;
  return facade;
}

bool CorvaneSdk::IsSdkInstalled() const { return sim().state.installed; }

CorvaneSdk& CorvaneSdk::SetDelegate(ICorvaneSdkDelegate* d) {
  // A plain pointer that is not owned: its owner must pass null before the delegate dies.
  // Deliveries test for null.
  delegate_ = d;
  return *this;
}

void CorvaneSdk::Install() {
  // Copied at call time, so changing the configuration afterwards does not alter a result already
  // on its way.
  const CorvaneSimulator::Outcome outcome = sim().config.install;
  const std::string message = sim().config.installMessage;
  sim().later([this, outcome, message] {
    // Set before the delegate is told, and even without one, so IsSdkInstalled is already true
    // inside the callback. A failure does not clear an earlier success.
    if (outcome.ok) sim().state.installed = true;
    // The delegate of now, not of the call: one that went meanwhile gets nothing.
    ICorvaneSdkDelegate* d = delegate_;
    if (!d) return;
    if (outcome.ok) d->OnSdkInstallSuccess(message);
    else d->OnSdkInstallError(outcome.error);
  });
}

void CorvaneSdk::startGameServer() { sim().state.gameServerStarted = true; }

void CorvaneSdk::endGameServer() { sim().state.gameServerStarted = false; }

void CorvaneSdk::LogUserInfoUpdate(const std::string& serverId, const std::string& userId, const std::string& userName,
                                   const std::string& userLevel, const std::string& userVipLevel, bool isPaidUser) {
  sim().state.userInfo = {serverId, userId, userName, userLevel, userVipLevel, isPaidUser ? "true" : "false"};
}

// ---- account ----

CorvaneAccount& CorvaneAccount::Instance() {
  static CorvaneAccount facade;
  return facade;
}

CorvaneAccount& CorvaneAccount::SetDelegate(ICorvaneAccountDelegate* d) {
  delegate_ = d;
  return *this;
}

void CorvaneAccount::OpenSession() {
  sim().later([this] {
    // The login state is read at delivery, not at the call, so a Login that completes in between
    // is reported as logged in.
    if (ICorvaneAccountDelegate* d = delegate_) d->OnOpenSession(sim().state.loggedIn);
  });
}

void CorvaneAccount::Login(int accountType) {
  const auto& c = sim().config;
  CorvaneSimulator::Outcome outcome;
  CorvaneSession session;
  if (accountType == CVAccountTypeExpress) {
    outcome = c.expressLogin;
    session = c.expressSession;
  } else if (accountType == CVAccountTypeFacebook) {
    outcome = c.facebookLogin;
    session = c.facebookSession;
  } else {
    // An unknown type is reported through the delegate after the usual delay, like a configured
    // failure, not by an exception.
    outcome = {false, simulatedError(-1, "unsupported account type " + std::to_string(accountType))};
  }
  // Stamped before the closure copies the session, so the stored session and the one given to the
  // delegate carry the same type; UnbindAccount compares it later.
  session.AccountType = accountType;
  sim().later([this, outcome, session] {
    if (outcome.ok) {
      sim().state.loggedIn = true;
      sim().state.session = session;
    }
    ICorvaneAccountDelegate* d = delegate_;
    if (!d) return;
    if (outcome.ok) d->OnLoginSuccess(session);
    else d->OnLoginError(outcome.error);
  });
}

void CorvaneAccount::Logout() {
  // The player stays logged in until the delay has passed. OnLogout is sent even when nobody was
  // logged in.
  sim().later([this] {
    sim().state.loggedIn = false;
    sim().state.session = {};
    if (ICorvaneAccountDelegate* d = delegate_) d->OnLogout();
  });
}

void CorvaneAccount::BindAccount(int accountType) {
  const CorvaneSimulator::Outcome outcome = sim().config.bind;
  const CorvaneSession social = sim().config.facebookSession;
  sim().later([this, outcome, social, accountType] {
    auto& st = sim().state;
    CorvaneSimulator::Outcome result = outcome;
    // Login is checked at delivery, and the first failure wins: a configured error comes before
    // -2, and -2 before -1. An unsupported type with no player logged in therefore reports -2.
    if (result.ok && !st.loggedIn) result = {false, simulatedError(-2, "no player is logged in")};
    if (result.ok && accountType != CVAccountTypeFacebook)
      result = {false, simulatedError(-1, "unsupported account type " + std::to_string(accountType))};
    if (result.ok) {
      // Only the social fields and the account type change; the player's Cvid and SessionKey stay,
      // so binding does not switch players.
      st.session.SnsId = social.SnsId;
      st.session.SnsName = social.SnsName;
      st.session.SnsPlatform = social.SnsPlatform;
      st.session.AccountType = accountType;
    }
    ICorvaneAccountDelegate* d = delegate_;
    if (!d) return;
    if (result.ok) d->OnBindAccountSuccess(st.session);
    else d->OnBindAccountError(result.error);
  });
}

void CorvaneAccount::UnbindAccount(int accountType) {
  const CorvaneSimulator::Outcome outcome = sim().config.unbind;
  sim().later([this, outcome, accountType] {
    auto& st = sim().state;
    CorvaneSimulator::Outcome result = outcome;
    // The type must match the current session. After a Facebook bind, a first Facebook unbind
    // succeeds and sets the type back to express, so a second one fails with -3.
    if (result.ok && (!st.loggedIn || st.session.AccountType != accountType))
      result = {false, simulatedError(-3, "no such binding")};
    if (result.ok) {
      st.session.SnsId.clear();
      st.session.SnsName.clear();
      st.session.SnsPlatform.clear();
      st.session.AccountType = CVAccountTypeExpress;
    }
    ICorvaneAccountDelegate* d = delegate_;
    if (!d) return;
    if (result.ok) d->OnUnbindAccountSuccess(st.session);
    else d->OnUnbindAccountError(result.error);
  });
}

// ---- social ----

CorvaneFacebook& CorvaneFacebook::Instance() {
  static CorvaneFacebook facade;
  return facade;
}

CorvaneFacebook& CorvaneFacebook::SetDelegate(ICorvaneFacebookDelegate* d) {
  delegate_ = d;
  return *this;
}

void CorvaneFacebook::GetGameFriends() {
  const CorvaneSimulator::Outcome outcome = sim().config.friends;
  const std::vector<CorvaneFBFriend> list = sim().config.friendList;
  sim().later([this, outcome, list] {
    if (outcome.ok) {
      json infos = json::array();
      for (const CorvaneFBFriend& f : list) infos.push_back({{"id", f.id}, {"name", f.name}});
      // Written before the delegate runs, so its callback can read the list as JSON, such as
      // [{"id":"7","name":"A"}]. A failed request leaves the previous text in place.
      CorvaneFBFriend::friendInfos = infos.dump();
    }
    ICorvaneFacebookDelegate* d = delegate_;
    if (!d) return;
    if (outcome.ok) d->OnGetGameFriendsSuccess(list);
    else d->OnGetGameFriendsError(outcome.error);
  });
}

void CorvaneFacebook::SendGameRequestWithPlatformId(const std::vector<std::string>& ids, const std::string& message) {
  const CorvaneSimulator::Outcome outcome = sim().config.request;
  const std::string resultText = sim().config.requestResult;
  // Recorded at the call, not at delivery, and only for a successful outcome. Both lists grow
  // together, so the same index gives a request's ids and its message.
  if (outcome.ok) {
    sim().state.requests.push_back(ids);
    sim().state.requestMessages.push_back(message);
  }
  sim().later([this, outcome, resultText] {
    ICorvaneFacebookDelegate* d = delegate_;
    if (!d) return;
    if (outcome.ok) d->OnSendGameRequestSuccess(resultText);
    else d->OnSendGameRequestError(outcome.error);
  });
}

// ---- help desk ----

CorvaneHelpshift& CorvaneHelpshift::Instance() {
  static CorvaneHelpshift facade;
  return facade;
}

void CorvaneHelpshift::ShowConversation() {
  // Counted at once, with no delay and no delegate call, so it works without a running world.
  ++sim().state.conversationsShown;
  engine::log::info("[corsdk] the support conversation is open (simulated)");
}

}  // namespace platform
