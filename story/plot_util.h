// Helpers shared by plots and their clips: the scene path lookup that picks the best of several
// partial matches, track binding, component lookups on bound objects (a scene object or one of its
// components), and the template load through the scripts' ViewFactory.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/animation/animation_clip.h"
#include "engine/animation/timeline.h"
#include "engine/core/game_object.h"

namespace story {

struct PlotUtil {
  // The object a path names. Without "/" the active object of that name; otherwise the exact path
  // below any root object, else the deepest partial match (first the root named by the first part,
  // then every active root in order; the earlier wins a tie); none when nothing matched at all.
  static engine::GameObject* FindSceneObject(const std::string& path);
  // How far a path can be followed from `go`: the node reached and its score (1 for a root named like
  // the first part, plus 1 per further part found as a direct child).
  struct Descent {
    engine::GameObject* node = nullptr;
    int score = 0;
  };
  static Descent descend(engine::GameObject* go, std::span<const std::string_view> parts);

  // Binds the output to `go`; an animation track gets the object's animator, added when it has none.
  static void SetGenericBinding(engine::TimelinePlayer* pd, const engine::TimelineOutput& item, engine::GameObject* go);

  // The scene object of a bound value: the object itself, or the object a component is on.
  static engine::GameObject* objectOf(engine::Object* o);

  // Component lookups: on the object, on it or its active descendants (`includeInactive` also looks
  // into inactive ones), on it or its ancestors, and ancestors first then descendants.
  template <class T>
  static T* GetComponent(engine::Object* o) {
    engine::GameObject* go = objectOf(o);
    return go ? go->GetComponent<T>() : nullptr;
  }
  template <class T>
  static T* GetComponentInChildren(engine::Object* o, bool includeInactive = false) {
    return firstBelow<T>(objectOf(o), includeInactive);
  }
  template <class T>
  static T* GetComponentInParent(engine::Object* o) {
    for (engine::GameObject* go = objectOf(o); go;) {
      if (T* t = go->GetComponent<T>()) return t;
      engine::Transform* parent = go->transform()->parent();
      go = parent ? parent->gameObject() : nullptr;
    }
    return nullptr;
  }
  template <class T>
  static T* GetComponentInAll(engine::Object* o) {
    if (T* t = GetComponentInParent<T>(o)) return t;
    return GetComponentInChildren<T>(o);
  }
  // Every T on `o` or below it, depth first in child order.
  template <class T>
  static void collectBelow(engine::Object* o, bool includeInactive, std::vector<T*>& out) {
    engine::GameObject* go = objectOf(o);
    if (!go || (!includeInactive && !go->activeInHierarchy())) return;
    for (const auto& c : go->components())
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->destroyRequested()) out.push_back(t);
    engine::Transform* tr = go->transform();
    for (std::size_t i = 0; i < tr->childCount(); ++i) collectBelow<T>(tr->GetChild(i)->gameObject(), includeInactive, out);
  }

  // Unbinds every output whose bound object carries a T.
  template <class T>
  static void clearType(engine::TimelinePlayer* pd) {
    if (!pd || !pd->asset()) return;
    for (const engine::TimelineTrack& track : pd->asset()->tracks)
      if (GetComponent<T>(pd->GetGenericBinding(track.sourceKey))) pd->ClearGenericBinding(track.sourceKey);
  }
  // Unbinds every output and returns the T found on each bound object or its active descendants.
  template <class T>
  static std::vector<T*> clearAllTeamGetType(engine::TimelinePlayer* pd) {
    std::vector<T*> found;
    if (!pd || !pd->asset()) return found;
    for (const engine::TimelineTrack& track : pd->asset()->tracks) {
      if (T* t = GetComponentInChildren<T>(pd->GetGenericBinding(track.sourceKey))) found.push_back(t);
      pd->ClearGenericBinding(track.sourceKey);
    }
    return found;
  }

  // The role found on the object, above it or below it gets local z 0.
  static void resetPointZ(engine::Object* obj);
  static void clearAllPointZ(engine::TimelinePlayer* pd);
  // The names of the node's ancestors from the root down, each followed by "/"; "" for a root.
  static std::string GetPath(engine::Transform* tran);
  static std::string CharacterRoot(engine::GameObject*) { return {}; }

  // A template by path: the first result of the scripts' ViewFactory.load(path, nil) when it is a
  // scene object; when the scripts answer nothing — or, with `elseResources`, anything but a scene
  // object — the built-in resource at `path`.
  static engine::GameObject* loadTemplate(const std::string& path, bool elseResources);
  // An animation clip by name: from the loaded asset packages in load order, then the built-in
  // resources; null when there is none (or the name is empty).
  static std::shared_ptr<engine::AnimationClip> findClip(const std::string& name);
  // A copy of `original` under `parent` (the scene root for null) with the template's own name.
  static engine::GameObject* instantiateNamed(const engine::GameObject* original, engine::GameObject* parent);

  // The text after the last "/".
  static std::string_view lastComponent(std::string_view path);

 private:
  template <class T>
  static T* firstBelow(engine::GameObject* go, bool includeInactive) {
    if (!go || (!includeInactive && !go->activeInHierarchy())) return nullptr;
    if (T* t = go->GetComponent<T>()) return t;
    engine::Transform* tr = go->transform();
    for (std::size_t i = 0; i < tr->childCount(); ++i)
      if (T* t = firstBelow<T>(tr->GetChild(i)->gameObject(), includeInactive)) return t;
    return nullptr;
  }
};

}  // namespace story
