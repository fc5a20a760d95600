/*
 * Holds authored facts about town objects and hands them to the scripts through the type registry.
 * Records for a role arrive as field maps or existing records; setData turns either into records
 * owned by the component, and the bound properties give them out by id or pointer. An enabled
 * component joins a static list that findByName searches, and at Start it hangs a transparent
 * probe under its object, which getIsin later asks about visibility. Touchable objects and way
 * points hold data alone and are read through their bindings.
 */
#include "town/interactive_objects.h"

#include <algorithm>

#include "engine/content/builtin_resources.h"
#include "engine/core/log.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/renderer.h"
#include "input_sound/sound_manager.h"

namespace town {

namespace {

// A 2-vector from a Vector2 or an authored [x, y].
bool vec2Of(const engine::Value& v, glm::vec2& out) {
  if (v.kind() == engine::ValueKind::Vector2) {
    out = v.asVector2();
    return true;
  }
  // The kind is tested before asList and the size before either element is read, so the order of
  // these tests matters. On false `out` keeps its old value.
  if (v.kind() != engine::ValueKind::List || v.asList().size() != 2 || !v.asList()[0].isNumber() || !v.asList()[1].isNumber())
    return false;
  out = {static_cast<float>(v.asList()[0].asNumber()), static_cast<float>(v.asList()[1].asNumber())};
  return true;
}

// The first component of `type` on `go` or its active descendants; else on any descendant.
engine::Component* firstOf(const engine::GameObject* go, const engine::TypeInfo* type) {
  // An unregistered type finds nothing. Two passes are needed because a single search that
  // includes inactive objects could return a hidden component ahead of an active one.
  if (!type) return nullptr;
  if (engine::Component* c = go->GetComponentInChildren(*type, false)) return c;
  return go->GetComponentInChildren(*type, true);
}

}  // namespace

// ---- InteractiveData ----

std::unique_ptr<InteractiveData> InteractiveData::fromMap(const engine::Value& map) {
  // Missing keys leave the member defaults, so an empty map gives a record with roleId 150001 and
  // occupySlotIndex 1. A new field must be added here, in the copy in setData and in bind, or one
  // of those ways would lose it.
  auto d = std::make_unique<InteractiveData>();
  d->setType(engine::registry().find<InteractiveData>());
  // Stores before it reports the kind; on false the throw below discards the whole record, so a
  // half-filled one is not returned.
  const auto number = [](const engine::Value& v, int& out) {
    out = static_cast<int>(v.asInt());
    return v.isNumber();
  };
  for (const auto& [key, v] : map.asMap()) {
    const std::string& k = key.asString();
    bool ok = false;
    if (k == "roleId") {
      ok = number(v, d->roleId);
    } else if (k == "weights") {
      ok = number(v, d->weights);
    } else if (k == "occupySlotIndex") {
      ok = number(v, d->occupySlotIndex);
    } else if (k == "addTimeline") {
      ok = v.kind() == engine::ValueKind::String;
      d->addTimeline = v.asString();
    } else if (k == "manyLines") {
      ok = v.kind() == engine::ValueKind::Bool;
      d->manyLines = v.asBool();
    } else if (k == "rolePos") {
      ok = vec2Of(v, d->rolePos);
    } else if (k == "dialogIdArr") {
      ok = v.kind() == engine::ValueKind::List;
      for (const engine::Value& e : ok ? v.asList() : engine::ValueList{}) {
        // Once one element is not a string, ok stays false for the rest, so a good last element
        // cannot hide a bad one before it.
        ok = ok && e.kind() == engine::ValueKind::String;
        d->dialogIdArr.push_back(e.asString());
      }
    } else {
      throw engine::BindingError("InteractiveData has no field \"" + k + "\"");
    }
    if (!ok) throw engine::BindingError("InteractiveData." + k + " has the wrong kind of value");
  }
  return d;
}

void InteractiveData::bind(engine::TypeRegistry::Builder<InteractiveData>& c) {
  using engine::Script;
  c.base<engine::Object>().script();
  c.field("roleId", &InteractiveData::roleId, Script);
  c.field("weights", &InteractiveData::weights, Script);
  c.field("occupySlotIndex", &InteractiveData::occupySlotIndex, Script);
  c.field("addTimeline", &InteractiveData::addTimeline, Script);
  c.field("manyLines", &InteractiveData::manyLines, Script);
  c.field("dialogIdArr", &InteractiveData::dialogIdArr, Script);
  c.field("rolePos", &InteractiveData::rolePos, Script);
}

// ---- RoleInteractiveData ----

RoleInteractiveData::~RoleInteractiveData() { std::erase(live_, this); }

void RoleInteractiveData::OnEnable() {
  // The search keeps a second enabling from adding a second entry. Disabling does not take the
  // entry out, the destructor does, so a disabled object can still be found by name.
  if (std::find(live_.begin(), live_.end(), this) == live_.end()) live_.push_back(this);
}

engine::GameObject* RoleInteractiveData::findByName(std::string_view name) {
  // Goes in the order of first enabling, so of two objects with the same name the earlier wins.
  // Components marked for destruction are passed over, since they stay in live_ until their
  // destructor runs.
  for (RoleInteractiveData* r : live_) {
    engine::GameObject* go = r->gameObject();
    if (go && !r->destroyRequested() && go->name() == name) return go;
  }
  return nullptr;
}

// Builds the new list apart and moves it in at the end: a false return, or a throw from fromMap,
// leaves the old records as they were. It also lets a script hand back records read from this same
// component, which must be copied before data_ lets go of them. An empty list is accepted and
// clears the records.
bool RoleInteractiveData::setData(const engine::Value& list) {
  if (list.kind() != engine::ValueKind::List) return false;
  std::vector<std::unique_ptr<InteractiveData>> records;
  for (const engine::Value& e : list.asList()) {
    if (e.kind() == engine::ValueKind::Map) {
      records.push_back(InteractiveData::fromMap(e));
    } else if (auto* given = dynamic_cast<InteractiveData*>(engine::ObjectTable::find(e.asObject()))) {
      auto copy = std::make_unique<InteractiveData>();
      copy->setType(given->type());
      copy->roleId = given->roleId;
      copy->weights = given->weights;
      copy->occupySlotIndex = given->occupySlotIndex;
      copy->addTimeline = given->addTimeline;
      copy->manyLines = given->manyLines;
      copy->dialogIdArr = given->dialogIdArr;
      copy->rolePos = given->rolePos;
      records.push_back(std::move(copy));
    } else {
      return false;
    }
  }
  data_ = std::move(records);
  return true;
}

void RoleInteractiveData::Start() {
  // The probe stands where the object is drawn: its skinned model if it has one, else its sprite.
  const engine::GameObject* go = gameObject();
  engine::Component* shown = firstOf(go, engine::registry().find<engine::SkinnedMeshRenderer>());
  if (!shown) shown = firstOf(go, engine::registry().find<engine::SpriteRenderer>());
  if (shown) {
    engine::GameObject* probe = engine::GameObject::create("soundPoint");
    probe->AddComponent<input_sound::SoundIsinCamera>();
    auto* sprite = probe->AddComponent<engine::SpriteRenderer>();
    sprite->sprite = "prefab/Pebble/Icon/green";
    sprite->color = engine::Color{0, 0, 0, 0};
    probe->transform()->setPosition(shown->transform()->position());
    probe->transform()->SetParent(gameObject()->transform(), true);
    sound_go = probe;
  }
  // An object with neither renderer gets no probe; its name goes to the log, and getIsin answers
  // false while sound_go is empty.
  if (!sound_go) engine::log::info("_____________________{}", go->name());
}

bool RoleInteractiveData::getIsin() const {
  const engine::GameObject* probe = sound_go.get();
  const auto* s = probe ? probe->GetComponent<input_sound::SoundIsinCamera>() : nullptr;
  return s && s->getIsin();
}

void RoleInteractiveData::bind(engine::TypeRegistry::Builder<RoleInteractiveData>& c) {
  using engine::Script;
  using engine::Serialized;
  c.base<engine::Behaviour>().script();
  c.field("weights", &RoleInteractiveData::weights);
  c.field("maxSlot", &RoleInteractiveData::maxSlot);
  c.field("objType", &RoleInteractiveData::objType);
  c.field("facePoint", &RoleInteractiveData::facePoint);
  c.field("queuePos", &RoleInteractiveData::queuePos);
  c.field("showWeights", &RoleInteractiveData::showWeights);
  c.field("faceId", &RoleInteractiveData::faceId);
  c.field("sound_go", &RoleInteractiveData::sound_go, Script);
  // Hands out plain pointers to records that data_ owns. They end when setData replaces the list,
  // so a caller must not keep them past that.
  const auto records = [](const RoleInteractiveData* r) {
    std::vector<InteractiveData*> out;
    for (const auto& d : r->Data()) out.push_back(d.get());
    return out;
  };
  // Reading gives object ids and writing takes ids or field maps, so what was read can be assigned
  // back. A refused list becomes an exception here; a bad field has already thrown inside fromMap.
  c.property("Data",
             [](const RoleInteractiveData* r) {
               engine::ValueList out;
               for (const auto& d : r->Data()) out.emplace_back(d->id());
               return engine::Value(std::move(out));
             },
             [](RoleInteractiveData* r, const engine::Value& v) {
               if (!r->setData(v)) throw engine::BindingError("Data takes a list of InteractiveData records or field maps");
             },
             Serialized | Script);
  c.property("Weights", [](const RoleInteractiveData* r) { return r->weights; });
  c.property("GetInteractiveData", records);
  c.property("MaxSlot", [](const RoleInteractiveData* r) { return r->maxSlot; });
  c.property("ObjType", [](const RoleInteractiveData* r) { return r->objType; });
  c.property("FacePoint", [](const RoleInteractiveData* r) { return r->facePoint; });
  c.property("QueuePos", [](const RoleInteractiveData* r) { return r->queuePos; });
  c.property("ShowWeights", [](const RoleInteractiveData* r) { return r->showWeights; });
  c.property("FaceId", [](const RoleInteractiveData* r) { return r->faceId; });
  c.method("getIsin", &RoleInteractiveData::getIsin);
}

// ---- TouchInteraction ----

void TouchInteraction::bind(engine::TypeRegistry::Builder<TouchInteraction>& c) {
  using engine::Script;
  using engine::Serialized;
  c.base<engine::Behaviour>().script();
  c.field("_itemId", &TouchInteraction::_itemId, Serialized);
  c.field("touchObject", &TouchInteraction::touchObject, Serialized);
  c.field("_touchEff", &TouchInteraction::_touchEff);
  c.field("tagPos", &TouchInteraction::tagPos);
  c.field("_touchAnim", &TouchInteraction::_touchAnim, Serialized);
  c.property("InteractionId", [](const TouchInteraction* t) { return t->_itemId; },
             [](TouchInteraction* t, int v) { t->_itemId = v; });
  c.property("TouchObject", [](const TouchInteraction* t) {
    std::vector<engine::GameObject*> out;
    // An empty reference gives a null entry instead of being left out, so positions in the result
    // match touchObject.
    for (const auto& o : t->touchObject) out.push_back(o.get());
    return out;
  }, [](TouchInteraction* t, std::vector<engine::GameObject*> v) {
    t->touchObject.assign(v.begin(), v.end());
  });
  c.property("MovePos", [](const TouchInteraction* t) { return t->tagPos; },
             [](TouchInteraction* t, std::vector<glm::vec2> v) { t->tagPos = std::move(v); });
  c.property("TouchAnim", [](const TouchInteraction* t) { return t->_touchAnim; });
}

// ---- MapWayPoint ----

engine::ValueList MapWayPoint::pointList() const {
  engine::ValueList out;
  // The length of pointObjects decides: three objects with sceneNums {2} give scene numbers 2, 1
  // and 1, and surplus numbers are ignored. An empty reference becomes an empty value, which keeps
  // the entry in its place.
  for (std::size_t i = 0; i < pointObjects.size(); ++i) {
    engine::ValueMap entry;
    entry.emplace_back("pointObject", pointObjects[i] ? engine::Value(pointObjects[i].id()) : engine::Value());
    entry.emplace_back("sceneNum", i < sceneNums.size() ? sceneNums[i] : 1);
    out.emplace_back(std::move(entry));
  }
  return out;
}

void MapWayPoint::bind(engine::TypeRegistry::Builder<MapWayPoint>& c) {
  using engine::Serialized;
  c.base<engine::Behaviour>().script();
  c.field("pointObjects", &MapWayPoint::pointObjects, Serialized);
  c.field("sceneNums", &MapWayPoint::sceneNums, Serialized);
  c.field("InteractiveId", &MapWayPoint::InteractiveId);
  c.field("InteractiveWeights", &MapWayPoint::InteractiveWeights);
  c.property("pointList", &MapWayPoint::pointList);
}

}  // namespace town
