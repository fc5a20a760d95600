#include "story/plot_object.h"

#include "story/plot_timeline.h"
#include "story/plot_util.h"

namespace story {

RoleObject RoleObject::create(town::Role* r, const std::string& n, const std::string& sn) {
  RoleObject o;
  if (!r) return o;
  o._role = r;
  o._oldName = r->gameObject()->name();
  o._oldParent = r->transform()->parent();
  r->gameObject()->setName(n);
  if (engine::Animation* skin = r->skin()) {
    o._oldSkinName = skin->gameObject()->name();
    skin->gameObject()->setName(sn);
  }
  return o;
}

void RoleObject::reset() {
  town::Role* r = _role.get();
  if (!r) return;
  r->gameObject()->setName(_oldName);
  // A role going down with the plot (destroyed without End) cannot be saved by moving it out.
  if (!r->gameObject()->destroyRequested()) r->transform()->SetParent(_oldParent.get(), true);
  if (engine::Animation* skin = r->skin()) skin->gameObject()->setName(_oldSkinName);
}

bool PlotObject::isRole() const { return _path.find(kRoleMarker) != std::string::npos; }

bool PlotObject::isRole(std::string& name) const {
  name = std::string(PlotUtil::lastComponent(_path));
  return isRole();
}

void PlotObject::initPlotObject(bool isEdit) {
  if (_go) return;
  engine::Transform* slot = transform();
  for (std::size_t i = slot->childCount(); i-- > 0;) engine::Destroy(slot->GetChild(i)->gameObject());
  if (!isEdit && isRole()) return;
  if (_path.empty()) return;
  engine::GameObject* original = PlotUtil::loadTemplate(_path, false);
  if (!original) return;
  _go = PlotUtil::instantiateNamed(original, _isFixed ? nullptr : gameObject());
  if (!_isDelay) return;
  if (PlotTimeline* plot = PlotUtil::GetComponentInParent<PlotTimeline>(this)) plot->resetObject();
}

void PlotObject::lendNames(engine::GameObject* go) {
  _roleObj = RoleObject::create(PlotUtil::GetComponentInChildren<town::Role>(go), _roleName, _skinName);
}

bool PlotObject::createGo(const std::string& path) {
  if (!_isDelay) return false;
  _path = path;
  initPlotObject(false);
  if (engine::GameObject* go = _go.get()) lendNames(go);
  return true;
}

bool PlotObject::pushGO(engine::GameObject* go) {
  if (!_isDelay) return false;
  if (!go) return true;
  _isPush = true;
  _go = go;
  lendNames(go);
  go->transform()->SetParent(transform(), true);
  return true;
}

void PlotObject::end() {
  if (!_go || _isFixed || _isEnd) return;
  _isEnd = true;
  if (_roleObj._role) {
    _roleObj.reset();
    if (!_iskeep) {
      _go = nullptr;
      return;
    }
  } else if (!_isPush && !_iskeep) {
    engine::Destroy(_go.get());
    _go = nullptr;
    return;
  }
  if (engine::GameObject* go = _go.get(); go && !go->destroyRequested()) go->transform()->SetParent(nullptr, true);
  _go = nullptr;
}

void PlotObject::Awake() {
  if (!_isDelay) initPlotObject(false);
}

void PlotObject::OnDestroy() { end(); }

void PlotObject::bind(engine::TypeRegistry::Builder<PlotObject>& c) {
  using engine::Script;
  using engine::Serialized;
  c.base<engine::Behaviour>();
  c.field("_path", &PlotObject::_path, Serialized);
  c.field("_isFixed", &PlotObject::_isFixed, Serialized);
  c.field("_go", &PlotObject::_go, Serialized);
  c.field("_isDelay", &PlotObject::_isDelay, Serialized);
  c.field("_iskeep", &PlotObject::_iskeep, Serialized);
  c.field("_index", &PlotObject::_index, Serialized);
  c.field("_isChangeRoleName", &PlotObject::_isChangeRoleName, Serialized);
  c.field("_roleName", &PlotObject::_roleName, Serialized);
  c.field("_skinName", &PlotObject::_skinName, Serialized);
  c.method("initPlotObject", &PlotObject::initPlotObject);
  c.method("isRole", static_cast<bool (PlotObject::*)() const>(&PlotObject::isRole));
  c.method("createGo", &PlotObject::createGo);
  c.method("pushGO", &PlotObject::pushGO);
  c.method("end", &PlotObject::end);
  c.property("isDelay", &PlotObject::isDelay);
  c.property("go", &PlotObject::go);
  c.property("index", &PlotObject::index);
}

}  // namespace story
