/*
 * Turns named bus events into screen state and, on each Update, turns that state into a bar width.
 * Awake has to run before init, because init is reached through the instance that Awake files.
 * Event handlers then record the stage, the download mode and the percentage, and Update picks
 * between two modes: a bar that follows the percentage, or a paced bar held back by the last stage
 * received. An open prompt halts both. The screen ends through finish or RemoveLoading, and both
 * take the listeners off the bus before destroying the object.
 */
#include "delivery/game_loading.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "delivery/game_version.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/data_manager.h"
#include "frame/event_manager.h"
#include "frame/facade.h"
#include "frame/game_manager.h"
#include "frame/lua_helper.h"
#include "frame/script_bridge.h"
#include "frame/util.h"
#include "net/data_count_request.h"

namespace delivery {

namespace {

// The least game time between two pacing steps, so the bar advances at the same rate whatever the
// frame rate.
constexpr double kPaceSeconds = 0.15;

// Event values arrive from scripts as integers, numbers or texts.
int intOf(const engine::ValueList& values, std::size_t i, int fallback = 0) {
  // A missing, non-finite or unreadable value gives the fallback, so a handler needs no checks of
  // its own.
  if (i >= values.size()) return fallback;
  const engine::Value& v = values[i];
  if (v.isNumber()) {
    const double d = v.asNumber();
    if (!std::isfinite(d)) return fallback;
    // The clamp comes before the cast because converting a double outside int's range is undefined
    // behaviour. Fractions are cut off: 2.9 becomes 2.
    return static_cast<int>(std::clamp(d, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
  }
  if (v.kind() == engine::ValueKind::String) {
    const std::string& s = v.asString();
    int out = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole text has to be a number: "12" gives 12, while "12%" and "12 " give the fallback. A
    // number too large for int fails too.
    if (ec == std::errc() && end == s.data() + s.size()) return out;
  }
  return fallback;
}

std::string textOf(const engine::Value& v) {
  switch (v.kind()) {
    case engine::ValueKind::String: return v.asString();
    case engine::ValueKind::Int: return std::to_string(v.asInt());
    // fmt writes the shortest text that reads back as the same number, so 1.5 stays "1.5";
    // std::to_string would pad it to six decimals.
    case engine::ValueKind::Number: return fmt::format("{}", v.asNumber());
    case engine::ValueKind::Bool: return v.asBool() ? "true" : "false";
    case engine::ValueKind::Nil: return {};
    default: return v.describe();
  }
}

// A widget that is not set in the scene is skipped, so callers need not test their references.
void setText(const engine::Ref<engine::Text>& t, std::string text) {
  if (engine::Text* txt = t.get()) txt->text = std::move(text);
}

// Switches the component's whole game object, not just the component, so everything else on that
// object appears or disappears with it.
void setShown(engine::Component* c, bool shown) {
  if (c && c->gameObject()) c->gameObject()->SetActive(shown);
}

// Exceptions derived from std::exception stop here. finish depends on this: it still has to remove
// its listeners and destroy the screen after a listener has failed.
void dispatch(std::string_view name, const engine::ValueList& values = {}) {
  frame::EventManager* bus = frame::LuaHelper::GetEventManager();
  if (!bus) {
    engine::log::warn("GameLoading: no event bus for {}", name);
    return;
  }
  try {
    bus->Dispatch(name, values);
  } catch (const std::exception& e) {
    engine::log::error("GameLoading: a listener of {} failed: {}", name, e.what());
  }
}

// Drives the pacing; without a world it is 0, so no time passes for the bar. Durations in the log
// use unscaledTime instead.
double gameTime() {
  engine::World* w = engine::World::currentOrNull();
  return w ? w->time().time : 0.0;
}

double unscaledTime() {
  engine::World* w = engine::World::currentOrNull();
  return w ? w->time().unscaledTime : 0.0;
}

std::int64_t unixSeconds() { return frame::Util::GetTime() / 1000; }

// The listeners init() registers, by event name.
template <auto Member>
frame::ManyParamsAction listener(GameLoading* self) {
  // Adding and removing each build this callback afresh, so both have to name the same member and
  // the same object to match.
  return frame::ManyParamsAction::member<Member>(self);
}

}  // namespace

// Finds a T for a panel slot in three ways: the slot holds the T itself, a game object carrying
// one, or another component whose object carries one. Null means that none of them applied, and
// ShowTips uses that to judge whether the prompt can be shown.
template <class T>
T* GameLoading::panelItem(int index) const {
  frame::ObjectCollection* panel = tipsPanel.get();
  if (!panel) return nullptr;
  engine::Object* found = panel->Get(index);
  if (auto* typed = dynamic_cast<T*>(found)) return typed;
  // A slot may name the object instead of its component.
  if (auto* go = dynamic_cast<engine::GameObject*>(found)) return go->GetComponent<T>();
  if (auto* c = dynamic_cast<engine::Component*>(found)) return c->gameObject()->GetComponent<T>();
  return nullptr;
}

void GameLoading::Awake() {
  auto& store = frame::DataManager::store();
  // The first run stores 1 and each later run stores 100, so the value tells first from later
  // rather than giving a number of runs.
  store.SetInt("Not_First_Login", store.GetInt("Not_First_Login", 0) != 0 ? 100 : 1);
  store.Save();

  this_ = engine::Ref<GameLoading>(this);
  createdAt_ = unscaledTime();
  // The bar's height is read before the first setWidth, which applies size.y again along with each
  // new width.
  if (engine::RectTransform* b = bar.get()) size = glm::vec2(b->rect().width, b->rect().height);
  setWidth(minWidth);
  if (transform()) transform()->SetSiblingIndex(3);
  if (frame::ObjectCollection* panel = tipsPanel.get()) setShown(panel, false);

  setText(versionText, "V: " + ResolveGameVersion());
  setText(LoadingTxt, "Loading...");
}

void GameLoading::Start() { frame::AppFacade::Instance().StartUp(); }

void GameLoading::init() {
  // The listening_ flag makes a second call harmless; without it each event would reach its
  // handler twice. With no bus the flag stays false, so a later call can still register.
  frame::EventManager* bus = frame::LuaHelper::GetEventManager();
  if (!bus || listening_) return;
  bus->addListener("ProgressGrow", listener<&GameLoading::ProgressGrow>(this));
  bus->addListener("RemoveLoadingPanel", listener<&GameLoading::RemoveLoading>(this));
  bus->addListener("Loading", listener<&GameLoading::OnLoading>(this));
  bus->addListener("DownloadZIP", listener<&GameLoading::OnDownloadZIP>(this));
  bus->addListener("DownloadZIPProgress", listener<&GameLoading::RefreshDownloadZIPProgress>(this));
  bus->addListener("ShowTips", listener<&GameLoading::ShowTips>(this));
  bus->addListener("ShowUID", listener<&GameLoading::ShowUID>(this));
  bus->addListener("ShowGameTip", listener<&GameLoading::ShowGameTip>(this));
  listening_ = true;
}

// Every listener goes with the screen, not only "RemoveLoadingPanel": a destroyed screen's listeners
// would otherwise stay filed on the bus for the rest of the run.
void GameLoading::removeListeners() {
  // Reached from finish, RemoveLoading and OnDestroy, often twice for one screen; the flag turns
  // the later calls into no-ops. This list has to mirror the one in init, or a listener would keep
  // pointing at a destroyed screen.
  if (!listening_) return;
  listening_ = false;
  frame::EventManager* bus = frame::LuaHelper::GetEventManager();
  if (!bus) return;
  bus->removeListener("ProgressGrow", listener<&GameLoading::ProgressGrow>(this));
  bus->removeListener("RemoveLoadingPanel", listener<&GameLoading::RemoveLoading>(this));
  bus->removeListener("Loading", listener<&GameLoading::OnLoading>(this));
  bus->removeListener("DownloadZIP", listener<&GameLoading::OnDownloadZIP>(this));
  bus->removeListener("DownloadZIPProgress", listener<&GameLoading::RefreshDownloadZIPProgress>(this));
  bus->removeListener("ShowTips", listener<&GameLoading::ShowTips>(this));
  bus->removeListener("ShowUID", listener<&GameLoading::ShowUID>(this));
  bus->removeListener("ShowGameTip", listener<&GameLoading::ShowGameTip>(this));
}

void GameLoading::OnDestroy() {
  removeListeners();
  texture.reset();
  // Cleared only while it still names this object, so a newer screen that has filed itself in
  // Awake stays reachable.
  if (this_.get() == this) this_ = nullptr;
}

// Every width change goes through here, which keeps size.x and the drawn bar equal. size.x is
// updated even without a bar, so progress and the end condition in Update work without the widget.
void GameLoading::setWidth(float width) {
  size.x = width;
  if (engine::RectTransform* b = bar.get()) {
    b->SetSizeWithCurrentAnchors(0, size.x);
    if (size.y > 0) b->SetSizeWithCurrentAnchors(1, size.y);
  }
}

void GameLoading::showOrnament() {
  // With the default changeWidth of 990 the head image is still shown at width 967 and hidden once
  // the bar is full at 1024.7.
  if (engine::Image* head = headImage.get()) setShown(head, size.x < changeWidth);
}

// Ends the download mode and hands the bar back to pace, without shrinking it.
void GameLoading::ProgressGrow(const engine::ValueList&) {
  currDownload = false;
  setWidth(std::max(size.x, minWidth));
}

// Removes the screen directly: unlike finish it sends no closing event and leaves the new-user and
// reinstall keys as they are.
void GameLoading::RemoveLoading(const engine::ValueList&) {
  removeListeners();
  if (gameObject()) engine::Destroy(gameObject());
}

void GameLoading::OnLoading(const engine::ValueList& values) {
  const int a = intOf(values, 0);
  engine::log::info("GameLoading: loading stage {} after {:.2f} s", a, unscaledTime() - createdAt_);
  // Stages at or below the highest one recorded are dropped. Only stages above 2 are recorded, so
  // a repeated 1 or 2 is handled again until stage 3 has come.
  if (a <= step) return;
  if (a == 2) {
    currDownload = false;
    setWidth(stepWidth1);
    // The stored version is read again here because it can have changed since Awake showed the
    // resolved one.
    const std::string stored = frame::DataManager::store().GetString("GameVersion", "");
    if (!stored.empty()) setText(versionText, "V: " + stored);
  }
  if (a > 2) {
    step = a;
    // Stages above 2 are reported through the scripts with 100 added, so stage 3 goes out as 103;
    // stages 1 and 2 are posted by the host below.
    const engine::Value args[] = {engine::Value(a + 100)};
    frame::ScriptBridge::call("DataCount", "SendFinishGuide", args);
    return;
  }
  if (a == 1 || a == 2) net::DataCountRequest::PostLoadingProgress(a);
}

void GameLoading::OnDownloadZIP(const engine::ValueList& values) {
  currDownload = true;
  ++currDownloadZIPIndex;
  sumDownloadZIP = intOf(values, 0);
  // A new package starts at 0 %, not at the percentage the previous one ended with.
  downloadZIPProgress = 0;
  setWidth(minWidth);
}

void GameLoading::RefreshDownloadZIPProgress(const engine::ValueList& values) {
  // The current percentage is the fallback, so an unreadable value leaves the bar where it is
  // instead of sending it back to 0.
  downloadZIPProgress = std::clamp(intOf(values, 0, downloadZIPProgress), 0, 100);
}

void GameLoading::ShowUID(const engine::ValueList& values) {
  setText(userIDTxt, values.empty() ? std::string() : textOf(values[0]));
}

void GameLoading::ShowGameTip(const engine::ValueList& values) {
  const bool text = !values.empty() && values[0].kind() == engine::ValueKind::String;
  setText(gameTipText, text ? values[0].asString() : std::string());
}

void GameLoading::closeTips() {
  isShowTips = false;
  if (frame::ObjectCollection* panel = tipsPanel.get()) setShown(panel, false);
}

// The panel is closed and the answer stored before the event goes out, so a listener that asks
// again at once finds a consistent state. After a yes, ShowTips answers later prompts itself;
// after a no, the player is asked again.
void GameLoading::answerTips(int answer) {
  closeTips();
  isSelectYes = answer != 0;
  const engine::ValueList values{engine::Value(answer)};
  dispatch("UpdateTipsSelect", values);
}

void GameLoading::ShowTips(const engine::ValueList& values) {
  if (isSelectYes) {
    dispatch("UpdateTipsSelect", engine::ValueList{engine::Value(1)});
    return;
  }
  // Kind 1 offers yes and no, kind 2 only a single yes. A missing or unreadable kind counts as 2.
  int kind = intOf(values, 0, 2);
  const double totalKB = values.size() > 1 && values[1].isNumber() ? values[1].asNumber() : 0.0;
  if (kind != 1 && kind != 2) {
    // Offering "no" for what may be mandatory would skip content the game needs.
    engine::log::warn("GameLoading: prompt kind {} is neither 1 nor 2; shown as a mandatory update", kind);
    kind = 2;
  }
  frame::ObjectCollection* panel = tipsPanel.get();
  engine::Button* yes = panelItem<engine::Button>(2);
  engine::Button* no = panelItem<engine::Button>(4);
  engine::Button* only = panelItem<engine::Button>(6);
  const bool usable = panel && (kind == 1 ? yes && no : only != nullptr);
  if (!usable) {
    // Without a prompt the update would wait for an answer forever; large downloads on mobile data
    // need the player's consent, so the answer is no.
    engine::log::error("GameLoading: the prompt panel lacks its buttons; answering no to the download");
    answerTips(0);
    return;
  }
  isShowTips = true;
  setShown(panel, true);
  if (engine::Text* title = panelItem<engine::Text>(1)) {
    // A title may carry the download size: "{size}" becomes the total in MB.
    if (titleTemplate_.empty()) titleTemplate_ = title->text;
    std::string text = titleTemplate_;
    if (auto at = text.find("{size}"); at != std::string::npos)
      text.replace(at, 6, fmt::format("{:.1f} MB", totalKB / 1024.0));
    title->text = text;
  }
  const engine::Ref<GameLoading> self(this);
  const auto wire = [&self](engine::Button* b, int answer) {
    if (!b) return;
    // Old handlers are cleared first, because the same buttons are wired again for each prompt and
    // would otherwise answer several times per click.
    b->onClick().RemoveAllListeners();
    b->onClick().AddListener([self, answer] {
      // The reference covers a screen destroyed in the meantime, and isShowTips lets only the
      // first click on an open prompt count.
      if (GameLoading* g = self.get(); g && g->isShowTips) g->answerTips(answer);
    });
  };
  wire(yes, 1);
  wire(no, 0);
  wire(only, 1);
  setShown(yes, kind == 1);
  setShown(panelItem<engine::Text>(3), kind == 1);
  setShown(no, kind == 1);
  setShown(panelItem<engine::Text>(5), kind == 1);
  setShown(only, kind == 2);
  setShown(panelItem<engine::Text>(7), kind == 2);
}

void GameLoading::OnDataReceive(const std::string& text) {
  auto& store = frame::DataManager::store();
  // The text is stored as received; finish compares it with "1", so it only affects the closing
  // event if it arrives before then.
  store.SetString("K9_AGE_GATE", text);
  store.Save();
}

void GameLoading::OnDataReceive2(const std::string& text) {
  engine::log::info(">>>>>>>>>>>>>>>>>>>>>>>>>>> gameloading ondatarecive2 = {}", text);
}

// Moves the bar through fixed widths, one step per interval, as far as the stage allows. With
// stage 5 reached at pause step 1, six more steps lead to 7: widths 422, 668, 791, 967 and full,
// then one step that leaves the width alone.
void GameLoading::pace() {
  speed = 4.0f;
  const double now = gameTime();
  if (now - lastPauseTime >= kPaceSeconds) {
    lastPauseTime = now;
    // Below stage 3 the bar waits at step 1, stage 3 lets it go to 3, stage 4 to 4, and from stage
    // 5 on nothing holds it.
    const int cap = step >= 5 ? INT_MAX : step == 4 ? 4 : step == 3 ? 3 : 1;
    if (pauseStep < cap) ++pauseStep;
  }
  switch (pauseStep) {
    case 1: setWidth(299.0f); break;
    case 2: setWidth(stepWidth1); break;
    case 3: setWidth(668.0f); break;
    case 4: setWidth(stepWidth2); break;
    case 5: setWidth(967.0f); break;
    case 6:
      setWidth(maxWidth);
      cdStartTime = unixSeconds();
      break;
    default: break;
  }
}

void GameLoading::Update() {
  // While a prompt is open neither the bar nor the pacing moves, so loading cannot end behind an
  // unanswered question.
  if (ended_ || isShowTips) return;
  if (currDownload) {
    // At 50 % the bar is about 512 wide; at 5 % the result of about 51 is raised to the minimum of
    // 85.
    setWidth(std::clamp(maxWidth * static_cast<float>(downloadZIPProgress) / 100.0f, minWidth, maxWidth));
    setText(descriptionTxt, fmt::format("Update ({}/{}) : {}%", currDownloadZIPIndex, sumDownloadZIP, downloadZIPProgress));
    showOrnament();
    setShown(LoadingTxt.get(), false);
    return;
  }
  setText(descriptionTxt, "");
  setShown(LoadingTxt.get(), true);
  pace();
  showOrnament();
  // Waiting for a step beyond 6 keeps the full bar on view for at least one pacing interval.
  if (size.x >= maxWidth && step > 4 && pauseStep > 6) finish();
}

void GameLoading::finish() {
  // Set first, so that Update does nothing more and the end runs once, even if the object lives on
  // for a while.
  ended_ = true;
  auto& store = frame::DataManager::store();
  // Both keys are read before they are cleared. They are cleared on every platform, though only
  // the iPhone log line uses them.
  const bool newUser = store.GetInt("new_user_key", 0) == 1;
  const bool reinstall = store.GetInt("reinstall_user_key", 0) == 1;
  store.SetInt("new_user_key", 0);
  store.SetInt("reinstall_user_key", 0);
  store.Save();
  engine::World* w = engine::World::currentOrNull();
  if (w && w->platform().platform == engine::PlatformId::IPhone && (newUser || reinstall))
    engine::log::info("GameLoading: {} s from the full bar to the end of loading", unixSeconds() - cdStartTime);
  setWidth(maxWidth);
  // Exactly one closing event is sent. An absent age-gate entry reads as empty and takes the
  // second branch.
  if (store.GetString("K9_AGE_GATE", "") == "1")
    dispatch("ShowAgeGate");
  else
    dispatch("go_to_play_first_plot");
  removeListeners();
  if (gameObject()) engine::Destroy(gameObject());
}

// The guard avoids a division by zero when the scene sets maxWidth to 0.
float GameLoading::progress() const { return maxWidth > 0 ? std::clamp(size.x / maxWidth, 0.0f, 1.0f) : 0.0f; }

std::string GameLoading::description() const {
  const engine::Text* t = descriptionTxt.get();
  return t ? t->text : std::string();
}

std::string GameLoading::version() const {
  const engine::Text* t = versionText.get();
  return t ? t->text : std::string();
}

void GameLoading::bind(engine::TypeRegistry::Builder<GameLoading>& c) {
  c.base<engine::Behaviour>();
  c.field("bar", &GameLoading::bar);
  c.field("headImage", &GameLoading::headImage);
  c.field("descriptionTxt", &GameLoading::descriptionTxt);
  c.field("tipsPanel", &GameLoading::tipsPanel);
  c.field("versionText", &GameLoading::versionText);
  c.field("LoadingTxt", &GameLoading::LoadingTxt);
  c.field("userIDTxt", &GameLoading::userIDTxt);
  c.field("gameTipText", &GameLoading::gameTipText);
  c.field("maxWidth", &GameLoading::maxWidth);
  c.field("minWidth", &GameLoading::minWidth);
  c.field("changeWidth", &GameLoading::changeWidth);
  c.field("stepWidth0", &GameLoading::stepWidth0);
  c.field("stepWidth1", &GameLoading::stepWidth1);
  c.field("stepWidth2", &GameLoading::stepWidth2);
  c.field("speed", &GameLoading::speed);
  // Run state: readable, not saved with the scene.
  constexpr std::uint32_t kState = engine::Script | engine::ReadOnly;
  c.field("size", &GameLoading::size, kState);
  c.field("step", &GameLoading::step, kState);
  c.field("pauseStep", &GameLoading::pauseStep, kState);
  c.field("currDownload", &GameLoading::currDownload, kState);
  c.field("currDownloadZIPIndex", &GameLoading::currDownloadZIPIndex, kState);
  c.field("sumDownloadZIP", &GameLoading::sumDownloadZIP, kState);
  c.field("downloadZIPProgress", &GameLoading::downloadZIPProgress, kState);
  c.field("isShowTips", &GameLoading::isShowTips, kState);
  c.field("isSelectYes", &GameLoading::isSelectYes, kState);
  // Called by name from the platform side.
  c.method("OnDataReceive", &GameLoading::OnDataReceive);
  c.method("OnDataReceive2", &GameLoading::OnDataReceive2);
}

void registerLoadingTypes() {
  engine::registry().add<GameLoading>("GameLoading");
  frame::GameManager::services().registerLoadingScreen = [](frame::GameManager&) {
    // The screen is looked up when the game manager calls, not at registration; if no screen has
    // filed itself by then, nothing is registered on the bus.
    if (GameLoading* loading = GameLoading::instance()) loading->init();
  };
}

}  // namespace delivery
