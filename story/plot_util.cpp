/*
 * Turns textual scene paths into live objects, binds timeline outputs to them, and loads templates
 * and clips by name. A path lookup splits the text once, then walks down from candidate roots and
 * compares how far each walk got. Template loads ask the scripts first and fall back to built-in
 * resources, while clips come from loaded packages before built-ins. Nothing is remembered between
 * calls: bindings live in the player that is passed in.
 */
#include "story/plot_util.h"

#include <array>
#include <span>

#include "assets/file_util.h"
#include "engine/animation/animation_state_machine.h"
#include "engine/content/asset_package.h"
#include "engine/content/builtin_resources.h"
#include "engine/content/scene_loader.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/script_bridge.h"
#include "town/role.h"

namespace story {

namespace {

// The parts of a path between its "/"; paths of up to 32 parts are split without allocating.
class PathParts {
 public:
  // The parts are views into the caller's text, which must outlive this object. There is at least
  // one part: "" gives one empty part, and "a//b" gives "a", "" and "b".
  explicit PathParts(std::string_view path) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t slash = path.find('/', start);
      push(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
      if (slash == std::string_view::npos) return;
      start = slash + 1;
    }
  }
  std::span<const std::string_view> view() const {
    return more_.empty() ? std::span<const std::string_view>(fixed_.data(), count_) : std::span<const std::string_view>(more_);
  }

 private:
  void push(std::string_view part) {
    // The 33rd part copies the first 32 into more_. From then on more_ is not empty, so later
    // parts go there and view() ignores fixed_.
    if (more_.empty() && count_ < fixed_.size()) {
      fixed_[count_++] = part;
      return;
    }
    if (more_.empty()) more_.assign(fixed_.begin(), fixed_.begin() + static_cast<std::ptrdiff_t>(count_));
    more_.push_back(part);
  }
  std::array<std::string_view, 32> fixed_{};
  std::size_t count_ = 0;
  std::vector<std::string_view> more_;
};

}  // namespace

std::string_view PlotUtil::lastComponent(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

PlotUtil::Descent PlotUtil::descend(engine::GameObject* go, std::span<const std::string_view> parts) {
  if (!go || parts.empty()) return {};
  // A root with another name costs a point but does not stop the walk. For "Town/Npc/Head", a root
  // Town with a child Npc but no Head ends at Npc with score 2.
  Descent d{go, go->name() == parts[0] ? 1 : 0};
  for (std::size_t i = 1; i < parts.size(); ++i) {
    engine::Transform* at = d.node->transform();
    engine::Transform* next = nullptr;
    // The first child with the name is taken and the walk never backtracks, so a same-named later
    // sibling is not tried even if the rest of the path lies below it.
    for (std::size_t c = 0; c < at->childCount(); ++c)
      if (at->GetChild(c)->gameObject()->name() == parts[i]) {
        next = at->GetChild(c);
        break;
      }
    if (!next) return d;
    d.node = next->gameObject();
    ++d.score;
  }
  return d;
}

engine::GameObject* PlotUtil::FindSceneObject(const std::string& path) {
  if (path.find('/') == std::string::npos) return engine::GameObject::Find(path);
  const PathParts split(path);
  const std::span<const std::string_view> parts = split.view();
  const std::string_view last = parts.back();
  Descent best = descend(engine::GameObject::Find(parts[0]), parts);
  // Ending on a node named like the last part counts as a full match and ends the search; the
  // score is not consulted here.
  if (best.node && best.node->name() == last) return best.node;
  engine::World* world = engine::World::currentOrNull();
  if (!world) return best.score > 0 ? best.node : nullptr;
  for (engine::Scene* scene : world->scenes())
    for (std::size_t i = 0; i < scene->rootCount(); ++i) {
      engine::GameObject* root = scene->root(i);
      // Only the root is tested for being active; descend also walks through inactive children.
      if (!root->activeInHierarchy()) continue;
      const Descent d = descend(root, parts);
      if (d.node && d.node->name() == last) return d.node;
      // The strict comparison keeps the earlier candidate on a tie.
      if (d.score > best.score) best = d;
    }
  // Score 0 means neither the root's name nor any further part matched, so that node is no partial
  // match.
  return best.score > 0 ? best.node : nullptr;
}

engine::GameObject* PlotUtil::objectOf(engine::Object* o) {
  if (auto* go = dynamic_cast<engine::GameObject*>(o)) return go;
  if (auto* c = dynamic_cast<engine::Component*>(o)) return c->gameObject();
  return nullptr;
}

void PlotUtil::SetGenericBinding(engine::TimelinePlayer* pd, const engine::TimelineOutput& item, engine::GameObject* go) {
  // A null object leaves the output's present binding as it was.
  if (!pd || !go) return;
  if (item.kind == engine::TrackKind::Animation) {
    engine::Animator* animator = go->GetComponent<engine::Animator>();
    if (!animator) animator = go->AddComponent<engine::Animator>();
    pd->SetGenericBinding(item.sourceKey, animator);
    return;
  }
  pd->SetGenericBinding(item.sourceKey, go);
}

void PlotUtil::resetPointZ(engine::Object* obj) {
  if (town::Role* role = GetComponentInAll<town::Role>(obj)) {
    engine::Transform* t = role->transform();
    glm::vec3 p = t->localPosition();
    p.z = 0;
    t->setLocalPosition(p);
  }
}

void PlotUtil::clearAllPointZ(engine::TimelinePlayer* pd) {
  if (!pd || !pd->asset()) return;
  for (const engine::TimelineTrack& track : pd->asset()->tracks) resetPointZ(pd->GetGenericBinding(track.sourceKey));
}

std::string PlotUtil::GetPath(engine::Transform* tran) {
  // The node's own name is left out: for C under B under A, the call for B gives "A/" and the
  // result is "A/B/".
  if (!tran || !tran->parent()) return {};
  engine::Transform* parent = tran->parent();
  return GetPath(parent) + parent->gameObject()->name() + "/";
}

engine::GameObject* PlotUtil::loadTemplate(const std::string& path, bool elseResources) {
  const std::array<engine::Value, 2> args{engine::Value(path), engine::Value()};
  const engine::ValueList r = frame::ScriptBridge::call("ViewFactory", "load", args);
  const bool answered = !r.empty() && !r.front().isNil();
  // The scripts answer with an object id, which has to be resolved through the object table; an id
  // that leads to no scene object falls through to the checks below.
  if (answered && r.front().kind() == engine::ValueKind::Object)
    if (auto* go = dynamic_cast<engine::GameObject*>(engine::ObjectTable::find(r.front().asObject()))) return go;
  if (answered && !elseResources) return nullptr;
  const engine::TypeInfo* type = engine::registry().find<engine::GameObject>();
  return type ? static_cast<engine::GameObject*>(assets::ResourcesUtil::Load(path, *type)) : nullptr;
}

std::shared_ptr<engine::AnimationClip> PlotUtil::findClip(const std::string& name) {
  if (name.empty()) return nullptr;
  for (engine::AssetPackage* package : engine::AssetPackage::GetAllLoadedAssetBundles()) {
    if (!package->Contains(name)) continue;
    try {
      if (auto* clip = package->LoadAsset<engine::AnimationClip>(name)) return clip->shared_from_this();
    } catch (const std::exception& e) {
      // A package that throws is logged and passed over, so the clip can still come from a later
      // one.
      engine::log::error("clip {}: {}", name, e.what());
    }
  }
  if (auto* clip = engine::BuiltinResources::Load<engine::AnimationClip>(name)) return clip->shared_from_this();
  return nullptr;
}

engine::GameObject* PlotUtil::instantiateNamed(const engine::GameObject* original, engine::GameObject* parent) {
  engine::GameObject* copy = engine::Instantiate(original, parent);
  // Lookups by path compare names exactly, so the copy has to carry the template's name to be
  // found under it.
  if (copy) copy->setName(original->name());
  return copy;
}

}  // namespace story
