#include "story/plot_timeline.h"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "engine/animation/animation.h"
#include "engine/animation/animation_event.h"
#include "engine/animation/animation_state_machine.h"
#include "engine/core/host_function.h"
#include "engine/core/log.h"
#include "engine/core/routine.h"
#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "story/eff_time_line_manager.h"
#include "story/plot_hang_point.h"
#include "story/plot_object.h"
#include "story/plot_util.h"
#include "story/town_walkers.h"
#include "town/material_reset.h"
#include "town/town_support.h"

namespace story {

namespace {

using engine::GameObject;
using engine::TimelinePlayer;
using engine::TimelineTrack;
using engine::Transform;

// Where a walker's skin sits under it; the plot puts skins back there.
constexpr glm::vec3 kSkinPosition{0, 5.8f, -10};

// The end-of-frame half of Play: the player starts and the tracks are bound (again) once the frame's
// other work is done.
engine::Routine deferredPlay(engine::Ref<PlotTimeline> plot) {
  co_await engine::EndOfFrame{};
  PlotTimeline* p = plot.get();
  if (!p || p->ended()) co_return;
  TimelinePlayer* pd = p->_pd.get();
  if (!pd) co_return;
  pd->setEnabled(true);
  pd->Play();
  if ((p = plot.get())) p->resetObject();
}

std::string textOf(const engine::Value& v) {
  if (v.kind() == engine::ValueKind::String) return v.asString();
  if (v.isNil()) return {};
  return v.describe();
}

}  // namespace

PlotTimeline::~PlotTimeline() = default;

void PlotTimeline::fire(const engine::CallablePtr& f, std::initializer_list<engine::Value> args) { engine::invoke(f, args); }

// ---- creation and start ----

void PlotTimeline::Awake() {
  _pd = gameObject()->GetComponent<TimelinePlayer>();
  if (TimelinePlayer* pd = _pd.get()) {
    // A player listed before the plot that started on its own enabling starts again from the plot's
    // first frame, after the binding pass, like every other.
    if (pd->hasGraph()) pd->Stop();
    pd->setEnabled(false);
  }
  random = town::randomInt(0, 4999);
  refusal = check();
  if (!refusal.empty()) engine::log::error("{}", refusal);
}

std::string PlotTimeline::check() const {
  const std::string& name = gameObject()->name();
  const TimelinePlayer* pd = _pd.get();
  if (!pd) return fmt::format("plot \"{}\": the template has no timeline player", name);
  if (!pd->asset()) {
    if (pd->assetName().empty()) return fmt::format("plot \"{}\": its timeline player names no timeline", name);
    return fmt::format("plot \"{}\": its timeline \"{}\" could not be read", name, pd->assetName());
  }
  for (const TimelineTrack& track : pd->asset()->tracks) {
    const int k = getKeyIndex(track.streamName);
    if (k < 0) continue;
    if (static_cast<std::size_t>(k) >= _objPaths.size())
      return fmt::format("plot \"{}\": track \"{}\" is bound (entry {} of _pbKeys) but has no object path", name,
                         track.streamName, k);
    // A path into the plot itself must name one of its slots.
    const std::string& path = _objPaths[static_cast<std::size_t>(k)];
    const std::size_t slash = path.find('/');
    if (slash == std::string::npos || path.compare(0, slash, name) != 0) continue;
    const std::size_t next = path.find('/', slash + 1);
    const std::string slot = path.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1);
    if (!transform()->Find(slot))
      return fmt::format("plot \"{}\": track \"{}\" names the slot \"{}/{}\", which the template does not have", name,
                         track.streamName, name, slot);
  }
  return {};
}

void PlotTimeline::firstFrame() {
  if (setUp_) return;
  setUp_ = true;
  if (!refusal.empty()) return;
  TimelinePlayer* pd = _pd.get();
  if (!pd || pd->enabled()) return;
  resetObject();
  playerState(false);
  idleS_P(false, false);
  if ((pd = _pd.get())) pd->setEnabled(true);
}

void PlotTimeline::Start() {
  firstFrame();
  tempList.clear();
  std::vector<town::Role*> roles;
  PlotUtil::collectBelow<town::Role>(gameObject(), true, roles);
  for (town::Role* r : roles) tempList.emplace_back(r->transform(), r->transform()->parent());
}

void PlotTimeline::Update() {
  for (auto it = tempList.begin(); it != tempList.end(); ++it) {
    Transform* role = it->first.get();
    if (role && role->parent() == it->second.get()) continue;
    tempList.erase(it);
    return;
  }
}

void PlotTimeline::Play() {
  if (!refusal.empty()) {
    // The scripts wait for the end of what they started; a refused plot ends at once.
    if (!ended_) fire(_endBack);
    return;
  }
  TimelinePlayer* pd = _pd.get();
  if (!pd || ended_ || pd->playing()) return;
  // Played before its first frame, the plot binds now, so the walkers it switches off are its own.
  firstFrame();
  playerState(false);
  idleS_P(false, false);
  if (engine::World* w = engine::World::currentOrNull()) w->routines().start(deferredPlay(this), this);
}

// ---- binding ----

bool PlotTimeline::isInIgnore(const std::string& streamName) const {
  if (_isEdit || _ignoreStreamList.empty()) return false;
  return std::find(_ignoreStreamList.begin(), _ignoreStreamList.end(), streamName) != _ignoreStreamList.end();
}

int PlotTimeline::getKeyIndex(const std::string& streamName) const {
  for (std::size_t i = 0; i < _pbKeys.size(); ++i)
    if (_pbKeys[i] == streamName) return static_cast<int>(i);
  return -1;
}

std::string PlotTimeline::GetSelectedPath(const std::string& path) const {
  if (_selectedPath.empty() || path.empty()) return path;
  for (const auto& [key, value] : _selectedPath) {
    if (key.empty() || path.find(key) == std::string::npos) continue;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = path.find(key, from)) != std::string::npos; from = at + key.size())
      out.append(path, from, at - from).append(value);
    out.append(path, from, std::string::npos);
    return out;
  }
  return path;
}

void PlotTimeline::searchRole() {
  if (_roles) return;
  std::vector<town::Role*> found;
  if (GameObject* manager = GameObject::Find("RoleManager")) PlotUtil::collectBelow<town::Role>(manager, true, found);
  PlotUtil::collectBelow<town::Role>(gameObject(), true, found);
  _roles.emplace();
  for (town::Role* r : found) _roles->emplace_back(r);
}

GameObject* PlotTimeline::GetRole(GameObject* go, const std::string& path, bool& isRole) {
  auto* slot = go->GetComponent<PlotObject>();
  if (!slot || !slot->isRole()) return go;
  isRole = true;
  const std::string_view name = PlotUtil::lastComponent(slot->_path);
  town::Role* role = nullptr;
  for (const auto& r : *_roles)
    if (town::Role* x = r.get(); x && x->gameObject()->name() == name) {
      role = x;
      break;
    }
  if (!role) return go;
  Transform* parent = role->transform()->parent();
  if (parent) {
    parent->gameObject()->SetActive(true);
    parent->setPosition(go->transform()->position());
  }
  const std::string_view last = PlotUtil::lastComponent(path);
  if (last == go->name()) return parent ? parent->gameObject() : go;
  if (last == role->gameObject()->name()) return role->gameObject();
  if (engine::Animation* skin = role->skin(); skin && skin->gameObject()->name() == last) return skin->gameObject();
  return go;
}

void PlotTimeline::resetObject() {
  TimelinePlayer* pd = _pd.get();
  if (!pd || ended_ || !refusal.empty()) return;
  Transform* root = transform();
  for (std::size_t i = 0; i < root->childCount(); ++i)
    if (auto* slot = root->GetChild(i)->gameObject()->GetComponent<PlotObject>(); slot && !slot->_isDelay)
      slot->initPlotObject(_isEdit);
  searchRole();
  const std::shared_ptr<engine::TimelineAsset> asset = pd->asset();
  if (!asset) return;
  for (const TimelineTrack& track : asset->tracks) {
    if (isInIgnore(track.streamName)) {
      pd->ClearGenericBinding(track.sourceKey);
      continue;
    }
    const int k = getKeyIndex(track.streamName);
    if (k < 0 || static_cast<std::size_t>(k) >= _objPaths.size()) continue;
    const std::string& path = _objPaths[static_cast<std::size_t>(k)];
    const std::string_view fileName = PlotUtil::lastComponent(path);
    GameObject* candidate = track.streamName == _equipStreamName ? getEquipGD(std::string(fileName)) : nullptr;
    if (!candidate) candidate = PlotUtil::FindSceneObject(GetSelectedPath(path));
    if (!candidate) continue;
    bool isRole = false;
    if (!_isEdit && _roles) candidate = GetRole(candidate, path, isRole);
    if (!isRole && candidate->name() != fileName) continue;
    PlotUtil::SetGenericBinding(pd, {track.streamName, track.sourceKey, track.kind}, candidate);
  }
}

// ---- walkers and idle loops ----

void PlotTimeline::playerState(bool state) {
  TimelinePlayer* pd = _pd.get();
  if (!pd || !pd->asset()) return;
  const std::shared_ptr<engine::TimelineAsset> asset = pd->asset();
  for (const TimelineTrack& track : asset->tracks) {
    town::Role* role = PlotUtil::GetComponentInChildren<town::Role>(pd->GetGenericBinding(track.sourceKey));
    if (!role) continue;
    engine::Animation* skin = role->skin();
    if (state && skin) skin->setEnabled(true);
    engine::Component* walker = TownWalkers::on(role->gameObject());
    if (walker && isCloseCollider2D) TownWalkers::SetIsMonitorOrder(walker, state);
    if (auto* hang = role->gameObject()->GetComponent<PlotHangPoint>()) hang->ResetState();
    if (!state && isResetPos) continue;
    if (!skin) continue;
    skin->transform()->setLocalPosition(kSkinPosition);
    if (isStoryTimeline && walker) TownWalkers::roleResetZ(walker);
  }
  isResetPos = true;
}

void PlotTimeline::idleS_P(bool isP, bool isend) {
  TimelinePlayer* pd = _pd.get();
  if (!_rlps) {
    _rlps.emplace();
    if (pd && pd->asset())
      for (const TimelineTrack& track : pd->asset()->tracks) {
        auto* loop = PlotUtil::GetComponentInChildren<town::RandomLoopPlay>(pd->GetGenericBinding(track.sourceKey), true);
        if (loop && std::find(_rlps->begin(), _rlps->end(), engine::Ref<town::RandomLoopPlay>(loop)) == _rlps->end())
          _rlps->emplace_back(loop);
      }
  }
  const bool on = isP && !isend;
  for (const auto& ref : *_rlps) {
    town::RandomLoopPlay* loop = ref.get();
    if (!loop) continue;
    loop->setEnabled(on);
    if (on) loop->play(loop->_defaultIdle);
    else loop->pause();
  }
}

// ---- dialogue holds ----

void PlotTimeline::recordDialogueTime(const std::string& did, bool isFixedDialogue) {
  _currentDialogueID = did;
  _isFixed = isFixedDialogue ? 1 : 0;
  fire(_nextRecordBack);
}

void PlotTimeline::triggerFixedStoryDialogueEnd(const std::string& DialogueID, bool isplayanim) {
  if (DialogueID != _currentDialogueID || clickskip) return;
  if (_isFixed == 0 || _isFixed == 1) {
    if (_isEdit) return;
    if (TimelinePlayer* pd = _pd.get()) pd->Pause();
    idleS_P(!isplayanim, false);
    if (_isFixed == 1) _isFixed = 2;
    return;
  }
  if (_isEdit) return;
  trigger(DialogueID + "end");
}

void PlotTimeline::trigger(const std::string& name) {
  TimelinePlayer* pd = _pd.get();
  if (!pd || ended_) return;
  double t = -1;
  bool skip = false;
  for (std::size_t i = 0; i < _dialogueIDS.size(); ++i) {
    const std::string& id = _dialogueIDS[i];
    const double start = i < _dialogueTime.size() ? _dialogueTime[i] : -1;
    const double end = i < _dialogueEndTime.size() ? _dialogueEndTime[i] : -1;
    if (name == id) t = start;
    else if (name.size() == id.size() + 3 && name.starts_with(id) && name.ends_with("end")) t = end;
    else if (name.size() == id.size() + 4 && name.starts_with(id) && name.ends_with("skip")) {
      skip = true;
      t = end;
    }
  }
  if (t == -1) return;
  if (_isFixed != 1 || skip) {
    idleS_P(false, false);
    if ((pd = _pd.get())) {
      if (_isFixed == 0 || skip) pd->setTime(t);
      _isFixed = 2;
      pd->Play();
    }
    return;
  }
  _isFixed = 2;
}

// ---- skip ----

void PlotTimeline::skipAll() {
  TimelinePlayer* pd = _pd.get();
  if (!pd || ended_ || !refusal.empty()) return;
  clickskip = true;
  EffTimeLineManager::SkipTL();
  if (SkipToEndTime <= 0) {
    engine::log::info("SKip  1------------");
    triggerComplete();
    if (!Iseffend) fire(_endBack);
    return;
  }
  const double now = pd->time();
  if (EffTimeLineManager::HaveEfftl() && now < SkipToEndTime && !_iskip) {
    engine::log::info("SKip  2------------");
    Iseffend = true;
    EffTimeLineManager::toBuildingFinishBack(engine::hostFunction([self = engine::Ref<PlotTimeline>(this)](auto) {
      if (PlotTimeline* p = self.get()) {
        // The end may tear the plot down; the second callback is taken first.
        const engine::CallablePtr end = p->_endBack;
        fire(p->_unlockScene);
        fire(end);
      }
    }));
    fire(_compBack);
    if ((pd = _pd.get())) {
      pd->setTime(SkipToEndTime);
      pd->Play();
    }
    return;
  }
  if (now < SkipToEndTime) {
    engine::log::info("SKip  3------------");
    pd->setTime(SkipToEndTime);
    pd->Play();
  }
}

// ---- delayed slots ----

void PlotTimeline::injectionPath(const engine::ValueMap& map) {
  _selectedPath.clear();
  for (const auto& [k, v] : map) _selectedPath.emplace_back(textOf(k), textOf(v));
}

void PlotTimeline::injectionObject(const engine::ValueList& objects) {
  if (objects.empty()) return;
  Transform* root = transform();
  TimelinePlayer* pd = _pd.get();
  std::size_t c = 0, a = 0;
  while (c < root->childCount() && a < objects.size()) {
    GameObject* object = nullptr;
    if (objects[a].kind() == engine::ValueKind::Object)
      object = PlotUtil::objectOf(engine::ObjectTable::find(objects[a].asObject()));
    if (object && pd && PlotUtil::GetComponentInParent<TimelinePlayer>(object) == pd) {
      ++a;
      continue;
    }
    if (auto* slot = root->GetChild(c)->gameObject()->GetComponent<PlotObject>()) a += slot->pushGO(object) ? 1 : 0;
    ++c;
  }
}

void PlotTimeline::createPlotObject(const engine::ValueList& table) {
  Transform* root = transform();
  std::size_t c = 0, a = 0;
  while (c < root->childCount() && a < table.size()) {
    if (auto* slot = root->GetChild(c)->gameObject()->GetComponent<PlotObject>())
      a += slot->createGo(textOf(table[a])) ? 1 : 0;
    ++c;
  }
}

// ---- end ----

void PlotTimeline::resetEquipState() {
  town::EquipmentTimeLine* equip = _dynamicEquip.get();
  if (!equip) return;
  if (auto* anim = equip->gameObject()->GetComponent<engine::Animation>()) anim->Play();
}

void PlotTimeline::reset() {
  TimelinePlayer* pd = _pd.get();
  if (!pd || !pd->asset()) return;
  const std::shared_ptr<engine::TimelineAsset> asset = pd->asset();
  for (const TimelineTrack& track : asset->tracks)
    town::IReset::ResetFirstIn(PlotUtil::objectOf(pd->GetGenericBinding(track.sourceKey)));
}

void PlotTimeline::End() {
  if (ended_) return;
  ended_ = true;
  resetEquipState();
  if (TimelinePlayer* pd = _pd.get()) pd->Pause();
  idleS_P(true, true);
  if (TimelinePlayer* pd = _pd.get()) pd->setEnabled(_isEdit);
  playerState(true);
  reset();
  std::vector<PlotObject*> slots;
  PlotUtil::collectBelow<PlotObject>(gameObject(), true, slots);
  std::vector<engine::Ref<PlotObject>> slotRefs(slots.begin(), slots.end());
  for (const auto& s : slotRefs)
    if (PlotObject* slot = s.get()) slot->end();
  if (TimelinePlayer* pd = _pd.get(); pd && pd->asset()) {
    const std::shared_ptr<engine::TimelineAsset> asset = pd->asset();
    std::vector<engine::Ref<engine::Component>> walkers;
    for (const TimelineTrack& track : asset->tracks) {
      if (engine::Component* w = TownWalkers::inChildren(pd->GetGenericBinding(track.sourceKey))) walkers.emplace_back(w);
      pd->ClearGenericBinding(track.sourceKey);
    }
    for (const auto& ref : walkers)
      if (engine::Component* w = ref.get()) {
        const glm::vec3 p = w->transform()->localPosition();
        w->transform()->setLocalPosition({p.x, p.y, 0});
      }
  }
  tempList.clear();
  if (TimelinePlayer* pd = _pd.get()) pd->setAsset(nullptr);
  engine::Destroy(gameObject());
}

// ---- lookups ----

engine::Transform* PlotTimeline::GetParent(const std::string& obj, const std::string& name) {
  searchRole();
  for (const auto& ref : *_roles) {
    town::Role* r = ref.get();
    if (!r || r->gameObject()->name() != obj) continue;
    if (auto* hang = r->gameObject()->GetComponent<PlotHangPoint>()) return hang->GetParent(name);
  }
  return nullptr;
}

town::Role* PlotTimeline::GetRoleByName(const std::string& name) {
  searchRole();
  for (const auto& ref : *_roles)
    if (town::Role* r = ref.get(); r && r->gameObject()->name() == name) return r;
  return nullptr;
}

GameObject* PlotTimeline::getEquipGD(const std::string& name) const {
  town::EquipmentTimeLine* equip = _dynamicEquip.get();
  if (!equip) return nullptr;
  for (const auto& point : equip->_points)
    if (Transform* p = point.get(); p && p->gameObject()->name() == name) return p->gameObject();
  return nullptr;
}

// ---- animation requests ----

void PlotTimeline::PlayAniLoop(const std::vector<std::string>& anim, const std::string& player) {
  TimelinePlayer* pd = _pd.get();
  if (!pd || !pd->asset() || player.empty()) return;
  const std::shared_ptr<engine::TimelineAsset> asset = pd->asset();
  for (const TimelineTrack& track : asset->tracks) {
    GameObject* go = PlotUtil::objectOf(pd->GetGenericBinding(track.sourceKey));
    if (!go) continue;
    // These walkers carry their role one level down.
    if ((go->name() == "Murl_p" || go->name() == "tav_p" || go->name() == "roswen_p") && go->transform()->childCount() > 0)
      go = go->transform()->GetChild(0)->gameObject();
    if (go->name() != player) continue;
    if (auto* loop = PlotUtil::GetComponentInChildren<town::RandomLoopPlay>(go, true)) loop->play(anim);
  }
}

void PlotTimeline::loopAnimation(const std::string& name, const std::shared_ptr<engine::AnimationClip>& ac) {
  TimelinePlayer* pd = _pd.get();
  if (!pd || !pd->asset() || name.empty() || !ac) return;
  GameObject* target = nullptr;
  for (const TimelineTrack& track : pd->asset()->tracks) {
    engine::Object* bound = pd->GetGenericBinding(track.sourceKey);
    if (auto* go = dynamic_cast<GameObject*>(bound); go && go->name() == name) target = go;
    else if (auto* a = dynamic_cast<engine::Animator*>(bound); a && a->gameObject()->name() == name) target = a->gameObject();
    if (target) break;
  }
  if (!target) return;
  auto* anim = target->GetComponent<engine::Animation>();
  if (!anim) anim = target->AddComponent<engine::Animation>();
  if (!target->GetComponent<engine::AnimationEvent>()) target->AddComponent<engine::AnimationEvent>();
  if (!anim->GetClip(ac->name)) anim->AddClip(ac, ac->name);
  anim->Play(ac->name);
}

// ---- other clip requests ----

void PlotTimeline::triggerComplete() {
  if (Iseffend) return;
  fire(_compBack);
  TimelinePlayer* pd = _pd.get();
  if (!pd || !pd->asset()) return;
  const std::shared_ptr<engine::TimelineAsset> asset = pd->asset();
  for (const TimelineTrack& track : asset->tracks)
    if (PlotUtil::GetComponent<engine::Camera>(pd->GetGenericBinding(track.sourceKey))) pd->ClearGenericBinding(track.sourceKey);
}

void PlotTimeline::triggerPlayEnd() {
  if (!_playEndBack) return;
  fire(_playEndBack);
  if (TimelinePlayer* pd = _pd.get()) pd->setEnabled(_isEdit);
}

void PlotTimeline::ClearGB(engine::Object* obj) {
  if (!_clearBack) return;
  if (engine::Component* walker = TownWalkers::inAll(obj)) {
    const engine::Ref<engine::Component> keep(walker);
    fire(_clearBack, {engine::Value(walker->gameObject()->id())});
    // The scripts' callback may have taken the walker away.
    if ((walker = keep.get()))
      if (PlotObject* slot = PlotUtil::GetComponentInParent<PlotObject>(walker)) slot->end();
  }
  PlotUtil::resetPointZ(obj);
}

// ---- small script operations ----

void PlotTimeline::ShowSkipbtn() { fire(_showskip); }
void PlotTimeline::HideSkipbtn() { fire(_hideskip); }

void PlotTimeline::EffTLStart() {
  ++efftl;
  IsEffPlay = true;
}

void PlotTimeline::EffTLDelete() {
  const int before = efftl--;
  if (before == 1) IsEffPlay = false;
}

std::string PlotTimeline::GetShowNpc() const {
  std::string out;
  for (const auto& ref : _childs)
    if (GameObject* child = ref.get())
      if (auto* slot = child->GetComponent<PlotObject>()) out += "&&" + slot->_roleName;
  return out;
}

void PlotTimeline::bind(engine::TypeRegistry::Builder<PlotTimeline>& c) {
  using engine::Script;
  using engine::Serialized;
  using Self = PlotTimeline;
  c.base<engine::Behaviour>().script();
  c.field("_isEdit", &Self::_isEdit);
  c.field("_pbKeys", &Self::_pbKeys, Serialized);
  c.field("_objPaths", &Self::_objPaths, Serialized);
  c.field("_dialogueIDS", &Self::_dialogueIDS, Serialized);
  c.field("_dialogueTime", &Self::_dialogueTime, Serialized);
  c.field("_dialogueEndTime", &Self::_dialogueEndTime, Serialized);
  c.field("SkipToEndTime", &Self::SkipToEndTime, Serialized);
  c.field("_iskip", &Self::_iskip, Serialized);
  c.field("_childs", &Self::_childs, Serialized);
  c.field("_isSaveTime", &Self::_isSaveTime);
  c.field("_ignoreStreamList", &Self::_ignoreStreamList);
  c.field("isCloseCollider2D", &Self::isCloseCollider2D, Serialized);
  c.field("isskipend", &Self::isskipend, Serialized);
  c.field("_equipStreamName", &Self::_equipStreamName, Serialized);
  c.field("random", &Self::random, Script);
  c.field("refusal", &Self::refusal, Script | engine::ReadOnly);
  c.method("Play", &Self::Play);
  c.method("End", &Self::End);
  c.method("trigger", &Self::trigger);
  c.method("skipAll", &Self::skipAll);
  c.method("Canskip", &Self::Canskip);
  c.method("injectionEquip", &Self::injectionEquip);
  c.method("injectionPath", &Self::injectionPath);
  c.method("injectionObject", &Self::injectionObject);
  c.method("createPlotObject", &Self::createPlotObject);
  c.method("GetSelectedPath", &Self::GetSelectedPath);
  c.method("GetParent", &Self::GetParent);
  c.method("recordDialogueTime", &Self::recordDialogueTime);
  c.method("ShowSkipbtn", &Self::ShowSkipbtn);
  c.method("HideSkipbtn", &Self::HideSkipbtn);
  c.method("EffTLStart", &Self::EffTLStart);
  c.method("EffTLDelete", &Self::EffTLDelete);
  c.method("setIsStoryTimeline", &Self::setIsStoryTimeline);
  c.method("GetShowNpc", &Self::GetShowNpc);
  // Authoring steps that do nothing in the game.
  c.rawMethod("SaveEndTime", [](engine::Object*, std::span<const engine::Value>) { return engine::ValueList{}; }, false);
  c.rawMethod("SaveRolePosition", [](engine::Object*, std::span<const engine::Value>) { return engine::ValueList{}; }, false);
  c.rawMethod("save", [](engine::Object*, std::span<const engine::Value>) { return engine::ValueList{}; }, false);
  c.rawMethod("edit", [](engine::Object*, std::span<const engine::Value>) { return engine::ValueList{}; }, false);
  // One function per callback field; a later registration replaces the earlier one.
  c.method("toStoryDialogueBack", &Self::toStoryDialogueBack);
  c.method("toBubbleBack", &Self::toBubbleBack);
  c.method("ToPlaySound", &Self::ToPlaySound);
  c.method("TemporaryShowBack", &Self::TemporaryShowBack);
  c.method("toClearBack", &Self::toClearBack);
  c.method("toBuildingFinishBack", &Self::toBuildingFinishBack);
  c.method("toCompleteBack", &Self::toCompleteBack);
  c.method("toUnLockScene", &Self::toUnLockScene);
  c.method("toEndBack", &Self::toEndBack);
  c.method("toPlayEndBack", &Self::toPlayEndBack);
  c.method("toendPlayNext", &Self::toendPlayNext);
  c.method("toRecordEndBack", &Self::toRecordEndBack);
  c.method("toHideSkipbtn", &Self::toHideSkipbtn);
  c.method("toShowSkipbtn", &Self::toShowSkipbtn);
  c.property("isFixed", &Self::isFixed, [](Self*, bool) {});
  c.property("goEdit", [](const Self*) { return false; }, [](Self*, bool) {});
}

}  // namespace story
