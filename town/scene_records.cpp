/*
 * Puts the town's scene records under the names by which scripts read and change them, and runs
 * the small helpers of the same scene. The records only hold data; the getters and setters bound
 * here copy lists and values in and out. ARViewList picks the views that should be real or
 * placeholders and calls show() or hide() on them, while GroupView supplies the object that show()
 * puts in place. A camera shake runs frame by frame once the switch shared by its shake type is
 * on, and takes its offsets from the town's generator.
 */
#include "town/scene_records.h"

#include "assets/file_util.h"
#include "engine/content/scene_loader.h"
#include "engine/core/world.h"
#include "platform/platform_bridge.h"
#include "town/town_support.h"

namespace town {

void VGroup::bind(engine::TypeRegistry::Builder<VGroup>& c) {
  using engine::Serialized;
  c.base<engine::Behaviour>().script();
  c.field("_itemID", &VGroup::_itemID, Serialized);
  c.field("_isCanInteractive", &VGroup::_isCanInteractive, Serialized);
  c.field("blockIndex", &VGroup::blockIndex);
  c.field("_skinId", &VGroup::_skinId, Serialized);
  c.field("_id", &VGroup::_id, Serialized);
  c.field("_taskID", &VGroup::_taskID, Serialized);
  c.field("_stage", &VGroup::_stage, Serialized);
  c.field("allInteractiveTag", &VGroup::allInteractiveTag, Serialized);
  c.field("_showTaskId", &VGroup::_showTaskId, Serialized);
  c.field("_hideTaskId", &VGroup::_hideTaskId, Serialized);
  c.field("_priority", &VGroup::_priority, Serialized);
  c.field("temporaryId", &VGroup::temporaryId, Serialized);
  c.field("cancelNoShow", &VGroup::cancelNoShow, Serialized);
  c.field("buildCDPos", &VGroup::buildCDPos, Serialized);
  c.property("ItemID", [](const VGroup* g) { return g->_itemID; });
  c.property("IsCanInteractive", [](const VGroup* g) { return g->_isCanInteractive; },
             [](VGroup* g, bool v) { g->_isCanInteractive = v; });
  c.property("SkinId", [](const VGroup* g) { return g->_skinId; }, [](VGroup* g, int v) { g->_skinId = v; });
  c.property("Id", [](const VGroup* g) { return g->_id; }, [](VGroup* g, int v) { g->_id = v; });
  c.property("TaskID", [](const VGroup* g) { return g->_taskID; });
  c.property("Stage", [](const VGroup* g) { return g->_stage; });
  c.property("AllInteractiveTag",
             [](const VGroup* g) {
               // Scripts get a new list of plain pointers in the stored order, so changing that
               // list leaves the group as it was; the setter below replaces the whole stored list.
               std::vector<TouchInteraction*> out;
               for (const auto& t : g->allInteractiveTag) out.push_back(t.get());
               return out;
             },
             [](VGroup* g, std::vector<TouchInteraction*> v) { g->allInteractiveTag.assign(v.begin(), v.end()); });
  // These two go through the getters, so a script reads "0" here where the field `_showTaskId` or
  // `_hideTaskId` itself is an empty string.
  c.property("ShowTaskId", &VGroup::ShowTaskId);
  c.property("HideTaskId", &VGroup::HideTaskId);
  c.property("Priority", [](const VGroup* g) { return g->_priority; });
  c.property("TemporaryID", [](const VGroup* g) { return g->temporaryId; });
  c.property("CancelNoShow", [](const VGroup* g) { return g->cancelNoShow; });
  c.method("GetBuildCDPos", &VGroup::GetBuildCDPos);
}

namespace {
// Copies references into plain pointers, one for one. A reference that gives null stays in the
// result as null, so positions and length match the stored list and callers must test each entry.
template <class T>
std::vector<T*> live(const std::vector<engine::Ref<T>>& refs) {
  std::vector<T*> out;
  for (const auto& r : refs) out.push_back(r.get());
  return out;
}
}  // namespace

void VBlock::bind(engine::TypeRegistry::Builder<VBlock>& c) {
  using engine::Serialized;
  c.base<engine::Behaviour>().script();
  c.field("_id", &VBlock::_id, Serialized);
  c.field("_groupList", &VBlock::_groupList, Serialized);
  c.field("_modelList", &VBlock::_modelList, Serialized);
  c.field("_boneList", &VBlock::_boneList, Serialized);
  c.property("Id", [](const VBlock* b) { return b->_id; });
  // Scripts find a property by this exact string, so its spelling is part of what they depend on.
  // Assigning replaces the whole list rather than adding to it.
  c.property("GropuList", [](const VBlock* b) { return live(b->_groupList); },
             [](VBlock* b, std::vector<VGroup*> v) { b->_groupList.assign(v.begin(), v.end()); });
  c.property("ModelList", [](const VBlock* b) { return live(b->_modelList); },
             [](VBlock* b, std::vector<engine::Renderer*> v) { b->_modelList.assign(v.begin(), v.end()); });
  c.property("BonelList", [](const VBlock* b) { return live(b->_boneList); },
             [](VBlock* b, std::vector<engine::SkinnedSpriteRenderer*> v) { b->_boneList.assign(v.begin(), v.end()); });
}

void VCell::bind(engine::TypeRegistry::Builder<VCell>& c) {
  using engine::Serialized;
  c.base<engine::Behaviour>().script();
  c.field("_type", &VCell::_type, Serialized);
  c.field("_path", &VCell::_path, Serialized);
  c.field("_id", &VCell::_id, Serialized);
  c.property("Type", [](const VCell* v) { return v->_type; }, [](VCell* v, int x) { v->_type = x; });
  c.property("Path", [](const VCell* v) { return v->_path; }, [](VCell* v, std::string x) { v->_path = std::move(x); });
  c.property("Id", [](const VCell* v) { return v->_id; }, [](VCell* v, std::string x) { v->_id = std::move(x); });
}

// Does nothing for an element without a preview object.
void Element::SetPreviewObjActive(bool bo) {
  if (engine::GameObject* go = _PreviewObj.get()) go->SetActive(bo);
}

void Element::bind(engine::TypeRegistry::Builder<Element>& c) {
  using engine::Serialized;
  c.base<engine::Behaviour>().script();
  c.field("_id", &Element::_id, Serialized);
  c.field("_isCanChangeSkin", &Element::_isCanChangeSkin, Serialized);
  c.field("_PreviewObj", &Element::_PreviewObj, Serialized);
  c.field("spriteRenderers", &Element::spriteRenderers);
  c.property("ElementId", [](const Element* e) { return e->_id; });
  c.property("IsCanChangeSkin", [](const Element* e) { return e->_isCanChangeSkin; },
             [](Element* e, bool v) { e->_isCanChangeSkin = v; });
  c.method("SetPreviewObjActive", &Element::SetPreviewObjActive);
  c.method("getPreviewObj", &Element::getPreviewObj);
}

// Called by show(). A path that loads nothing gives null, on which show() logs a warning and
// leaves the placeholder standing; otherwise the loaded template stays untouched and only its copy
// enters the scene.
engine::GameObject* GroupView::createView() {
  const engine::GameObject* original = assets::FileUtil::load(_path);
  return original ? engine::Instantiate(original) : nullptr;
}

void GroupView::bind(engine::TypeRegistry::Builder<GroupView>& c) { c.base<ui::AutoRefreshView>().script(); }

// Compares what each view is with what it should be, so a second call with nothing changed does
// nothing. The test is activeInHierarchy, so switching off a parent also turns the views below it
// back into placeholders.
void ARViewList::refresh() {
  for (auto& ref : _viewList) {
    ui::AutoRefreshView* v = ref.get();
    if (!v || !v->gameObject()) continue;
    const bool active = v->gameObject()->activeInHierarchy();
    // show() and hide() destroy the object they are called on, so the entry must take the returned
    // view; the old one is about to go.
    if (active && !v->_isInstance) ref = v->show();
    else if (!active && v->_isInstance) ref = v->hide();
  }
}

void ARViewList::refresh(const std::vector<std::string>& paths) {
  for (const auto& ref : _viewList) {
    ui::AutoRefreshView* v = ref.get();
    if (v && !v->_isInstance && isPath(v->transform(), paths)) v->show();
  }
}

// The path is built from the node upwards, each parent's name going in front: for c under b under
// a it grows from "c" to "b/c" to "a/b/c". The entry "a/b/c/d" then matches, while "a/b" is too
// short to. A null node or an empty list matches nothing.
bool ARViewList::isPath(const engine::Transform* tran, const std::vector<std::string>& paths) {
  if (!tran || paths.empty()) return false;
  std::string full;
  for (const engine::Transform* t = tran; t; t = t->parent()) full = t->gameObject()->name() + (full.empty() ? "" : "/" + full);
  for (const std::string& p : paths)
    if (p.compare(0, full.size(), full) == 0) return true;
  return false;
}

void ARViewList::bind(engine::TypeRegistry::Builder<ARViewList>& c) {
  c.base<engine::Behaviour>().script();
  c.field("_viewList", &ARViewList::_viewList);
  // The casts choose between the two overloads, as the bare member name would be ambiguous.
  c.method("refresh", static_cast<void (ARViewList::*)()>(&ARViewList::refresh));
  c.method("refresh", static_cast<void (ARViewList::*)(const std::vector<std::string>&)>(&ARViewList::refresh));
  c.staticMethod("isPath", &ARViewList::isPath);
}

template <int Tenths>
void CameraShakeOf<Tenths>::restart() {
  shakeTime = static_cast<float>(Tenths) / 10;
  fps = 20;
  frameTime = 0.03f;
  shakeDelta = 0.005f;
}

// Two clocks run here: shakeTime counts down to the end of the shake, and frameTime counts up to
// the next jolt, so the picture moves at most about 20 times a second however fast frames come.
template <int Tenths>
void CameraShakeOf<Tenths>::Update() {
  if (!isshakeCamera || shakeTime <= 0) return;
  const float dt = static_cast<float>(engine::World::current().time().deltaTime);
  engine::Camera* c = cam.get();
  shakeTime -= dt;
  // The end is handled before any new offset, so the camera finishes on the full viewport. The
  // switch goes off and the timers are set again, ready for the next shake to run its full length.
  if (shakeTime <= 0) {
    if (c) c->rect = {0, 0, 1, 1};
    isshakeCamera = false;
    restart();
    return;
  }
  frameTime += dt;
  if (frameTime > 1 / fps) {
    frameTime = 0;
    // Each draw lies in [0, 1) and 2 * r - 1 spreads it over [-1, 1), so the offset stays within
    // 0.005 of the viewport either way: a draw of 0.75 gives 0.0025. Width and height stay 1.
    std::uniform_real_distribution<float> unit(0, 1);
    const float r1 = unit(townRandom()), r2 = unit(townRandom());
    if (c) c->rect = {shakeDelta * (2 * r1 - 1), shakeDelta * (2 * r2 - 1), 1, 1};
  }
}

template <int Tenths>
void CameraShakeOf<Tenths>::bind(engine::TypeRegistry::Builder<CameraShakeOf>& c) {
  c.template base<engine::Behaviour>().script();
  c.field("cam", &CameraShakeOf::cam);
  // The switch is static, so it is bound without an object; each shake length has its own switch,
  // as each is a separate class.
  c.staticProperty("isshakeCamera", [] { return isshakeCamera; }, [](bool v) { isshakeCamera = v; });
}

// The members are defined in this source file, so other files can link only against the lengths
// instantiated here; a new length needs its own line.
template class CameraShakeOf<15>;
template class CameraShakeOf<20>;

void ADButton::onADButtonOfClick() {
  // The bridge's advertisement, by name, so a build that shows them needs no change here.
  platform::Lua2CSCallPlatform* bridge = platform::Lua2CSCallPlatform::GetInstance();
  // Takes the first method of that name and calls it without arguments; with none found, the click
  // does nothing.
  if (const engine::TypeInfo* t = bridge->type())
    for (const engine::MethodInfo* m : t->findMethods("playAd")) {
      m->call(bridge, {});
      return;
    }
}

void ADButton::bind(engine::TypeRegistry::Builder<ADButton>& c) {
  c.base<engine::Behaviour>().script();
  c.method("onADButtonOfClick", &ADButton::onADButtonOfClick);
}

void ClickGame::bind(engine::TypeRegistry::Builder<ClickGame>& c) {
  c.base<engine::Behaviour>().script();
  c.field("_clicktag", &ClickGame::_clicktag, engine::Serialized);
  // Setting it does nothing.
  c.property("clicktag", [](const ClickGame* g) { return g->_clicktag; }, [](ClickGame*, int) {});
}

}  // namespace town
