/*
 * Loads and plays a role's clips on its skin, and moves the role onto an attachment point and
 * back. A clip must be on the skin before playAnim can start it, so loadAnim comes first.
 * Equipping records the local placement before the parent changes, and reset writes it back after
 * the old parent is restored. Role moves its own object and hides the parent it leaves, while
 * PlayerRole moves the skin and hides the walker.
 */
#include "town/role.h"

#include <fmt/format.h>

#include "assets/file_util.h"
#include "frame/script_bridge.h"
#include "town/clip_behaviour.h"

namespace town {

namespace {

// The clip holder a loadable object carries: its ClipBehaviour, or the object itself when it is a
// clip file.
std::shared_ptr<engine::AnimationClip> heldClip(engine::Object* o) {
  if (!o) return nullptr;
  // Shares ownership with the clip's existing owners instead of starting a second count on the
  // same pointer.
  if (auto* clip = dynamic_cast<engine::AnimationClip*>(o)) return clip->shared_from_this();
  if (auto* go = dynamic_cast<engine::GameObject*>(o))
    if (auto* holder = go->GetComponent<ClipBehaviour>()) return holder->clip();
  return nullptr;
}

}  // namespace

void Role::load(const std::string& type) { loadAnim(fmt::format("youke_{}_{}", _path, type)); }

void Role::play(const std::string& type, bool isyk) { playAnim(fmt::format("youke_{}_{}", _path, type), isyk); }

void Role::loadAnim(const std::string& type) {
  engine::Animation* s = _skin.get();
  if (type.empty() || !s || s->GetClip(type)) return;
  const engine::Value arg(type);
  const engine::ValueList r = frame::ScriptBridge::call("ViewFactory", "load", std::span<const engine::Value>(&arg, 1));
  std::shared_ptr<engine::AnimationClip> clip;
  // Only an empty or nil answer falls back to the built-in resource. An object that holds no clip,
  // or a value of another kind, adds nothing.
  if (r.empty() || r.front().isNil()) {
    clip = heldClip(assets::ResourcesUtil::Load(fmt::format("Anims/{}_skin/{}", _path, type)));
  } else if (r.front().kind() == engine::ValueKind::Object) {
    clip = heldClip(engine::ObjectTable::find(r.front().asObject()));
  }
  // The scripts may have replaced the skin meanwhile.
  if (clip && (s = _skin.get())) s->AddClip(clip, type);
}

void Role::playAnim(const std::string& type, bool isyk) {
  engine::Animation* s = _skin.get();
  if (type.empty() || !s) return;
  engine::AnimationState* state = s->GetState(type);
  // A clip that was not loaded leaves everything as it was, including the recorded length and what
  // is playing now.
  if (!state) return;
  if (isyk) {
    s->Play(type);
  } else {
    // Recorded only on the looped path, so after a clip played with isyk AnimTime still gives the
    // length of the last looped one.
    _animtime = state->length();
    state->wrapMode = engine::WrapMode::Loop;
    s->CrossFade(type);
  }
  s->setEnabled(true);
}

void Role::puase() {
  if (engine::Animation* s = _skin.get()) s->Stop();
}

void Role::toEquip(engine::Transform* p, bool islocal) {
  engine::Transform* t = transform();
  // The local values are relative to the present parent, so they must be read before SetParent.
  _oldPosition = t->localPosition();
  _oldRotation = t->localRotation();
  _oldParent = t->parent();
  equipped_ = true;
  if (engine::Transform* parent = t->parent()) parent->gameObject()->SetActive(false);
  t->SetParent(p, true);
  if (!islocal) return;
  t->setLocalPosition(glm::vec3(0));
  t->setLocalRotation(glm::quat(1, 0, 0, 0));
  // Direct children are centred too, so that offsets of their own do not shift them off the point;
  // deeper levels keep theirs.
  for (std::size_t i = 0; i < t->childCount(); ++i) {
    t->GetChild(i)->setLocalPosition(glm::vec3(0));
    t->GetChild(i)->setLocalRotation(glm::quat(1, 0, 0, 0));
  }
}

// A plain Role ignores a request with offsets: it is not moved and equipped() does not change.
void Role::toEquip(engine::Transform*, glm::vec3, glm::vec3, glm::vec3, bool) {}

void Role::reset() {
  // A role that was never equipped stays where it is.
  if (!equipped_) return;
  engine::Transform* t = transform();
  engine::Transform* parent = _oldParent.get();
  if (parent) parent->gameObject()->SetActive(true);
  // The parent comes first, because the recorded local position and rotation describe the old
  // place only under the old parent.
  t->SetParent(parent, true);
  t->setLocalPosition(_oldPosition);
  t->setLocalRotation(_oldRotation);
  equipped_ = false;
}

void Role::bind(engine::TypeRegistry::Builder<Role>& c) {
  using engine::Script;
  using engine::Serialized;
  c.base<engine::Behaviour>().script();
  c.field("_path", &Role::_path, Serialized);
  c.field("_skin", &Role::_skin, Serialized);
  c.method("reset", &Role::reset);
  c.method("load", &Role::load);
  c.method("loadAnim", &Role::loadAnim);
  c.method("play", &Role::play);
  c.method("puase", &Role::puase);
  c.method("playAnim", &Role::playAnim);
  // The casts choose between the overloads. The call stays virtual, so a PlayerRole runs its own
  // version.
  c.method("toEquip", static_cast<void (Role::*)(engine::Transform*, bool)>(&Role::toEquip));
  c.method("toEquip", static_cast<void (Role::*)(engine::Transform*, glm::vec3, glm::vec3, glm::vec3, bool)>(&Role::toEquip));
  c.property("AnimTime", &Role::AnimTime);
  c.property("skin", &Role::skin);
}

// Needs a live skin, which both callers check, and must run before the skin changes parent.
void PlayerRole::record() {
  engine::Transform* t = _skin->transform();
  _oldData.go = _skin->gameObject();
  _oldData.oldPosition = t->localPosition();
  _oldData.oldRotation = t->localRotation();
  _oldData.oldScale = t->localScale();
  _oldData.oldParent = t->parent();
}

void PlayerRole::toEquip(engine::Transform* p, bool islocal) {
  if (!_skin) return;
  record();
  engine::Transform* t = _skin->transform();
  t->SetParent(p, true);
  if (islocal) {
    t->setLocalPosition(glm::vec3(0));
    t->setLocalRotation(glm::quat(1, 0, 0, 0));
  }
  equipped_ = true;
  // The walker disappears; only its skin sits on the point.
  gameObject()->SetActive(false);
}

void PlayerRole::toEquip(engine::Transform* p, glm::vec3 pos, glm::vec3 rota, glm::vec3 scale, bool islocal) {
  if (!_skin) return;
  record();
  // This call records once more, still ahead of any move, so the same placement is stored. It also
  // zeroes the local position and rotation, which is why the offsets are written after it.
  toEquip(p, islocal);
  if (!islocal || !_skin) return;
  engine::Transform* t = _skin->transform();
  t->setLocalPosition(pos);
  t->setLocalEulerAngles(rota);
  t->setLocalScale(scale);
}

void PlayerRole::reset() {
  // The walker is shown again even if it was never equipped; only the skin's return depends on a
  // record.
  gameObject()->SetActive(true);
  if (_oldData.empty()) return;
  // Works on the recorded object, not on _skin, so a skin exchanged in the meantime is not moved
  // to the old one's place.
  engine::GameObject* go = _oldData.go.get();
  if (!go) return;
  engine::Transform* t = go->transform();
  t->SetParent(_oldData.oldParent.get(), false);
  t->setLocalPosition(_oldData.oldPosition);
  t->setLocalRotation(_oldData.oldRotation);
  t->setLocalScale(_oldData.oldScale);
  equipped_ = false;
}

void PlayerRole::bind(engine::TypeRegistry::Builder<PlayerRole>& c) {
  c.base<Role>().script();
  c.field("effectObj", &PlayerRole::effectObj, engine::Serialized);
  c.method("reset", &PlayerRole::reset);
  c.method("GetName", &PlayerRole::GetName);
  c.method("GetEffectObj", &PlayerRole::GetEffectObj);
}

}  // namespace town
