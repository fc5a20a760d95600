#include "story/plot_hang_point.h"

namespace story {

void PlotHangPoint::Awake() {
  _positionTemp.assign(_hangPoint.size(), glm::vec3(0));
  _rotationTemp.assign(_hangPoint.size(), glm::quat(1, 0, 0, 0));
}

void PlotHangPoint::Start() {
  for (std::size_t i = 0; i < _hangPoint.size() && i < _positionTemp.size(); ++i)
    if (engine::Transform* p = _hangPoint[i].get()) {
      _positionTemp[i] = p->localPosition();
      _rotationTemp[i] = p->localRotation();
    }
  _isInit = true;
}

void PlotHangPoint::ResetState() {
  if (!_isInit) return;
  for (std::size_t i = 0; i < _hangPoint.size() && i < _positionTemp.size(); ++i)
    if (engine::Transform* p = _hangPoint[i].get()) {
      p->setLocalPosition(_positionTemp[i]);
      p->setLocalRotation(_rotationTemp[i]);
    }
}

engine::Transform* PlotHangPoint::GetParent(const std::string& name) const {
  for (const auto& point : _hangPoint)
    if (engine::Transform* p = point.get(); p && p->gameObject()->name() == name) return p;
  return nullptr;
}

engine::Transform* PlotHangPoint::GetParent(const std::string& name, const std::string& temp) const {
  if (engine::Transform* p = GetParent(temp)) return p;
  return GetParent(name);
}

void PlotHangPoint::bind(engine::TypeRegistry::Builder<PlotHangPoint>& c) {
  using engine::Serialized;
  c.base<engine::Behaviour>();
  c.field("_hangPoint", &PlotHangPoint::_hangPoint, Serialized);
  c.property("hangPoint", [](const PlotHangPoint* h) { return h->_hangPoint; },
             [](PlotHangPoint* h, std::vector<engine::Ref<engine::Transform>> v) { h->_hangPoint = std::move(v); });
  c.method("ResetState", &PlotHangPoint::ResetState);
  c.method("GetParent", static_cast<engine::Transform* (PlotHangPoint::*)(const std::string&) const>(&PlotHangPoint::GetParent));
  c.method("GetParent",
           static_cast<engine::Transform* (PlotHangPoint::*)(const std::string&, const std::string&) const>(&PlotHangPoint::GetParent));
}

}  // namespace story
