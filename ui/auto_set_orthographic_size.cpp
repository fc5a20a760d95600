/*
 * Enlarges the orthographicSize of the camera on the same object, in Start, when the visible width
 * is below devWidth; wider views are left alone. The guide panel event goes out whether or not a
 * camera was found or resized, unless isSwitchScene is set.
 */
#include "ui/auto_set_orthographic_size.h"

#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "frame/event_manager.h"
#include "frame/lua_helper.h"

namespace ui {

void AutoSetOrthographicSize::Start() {
  const glm::vec2 screen = engine::Camera::screenSize();
  engine::log::info("screenHeight = {}", static_cast<int>(screen.y));
  engine::Camera* camera = gameObject()->GetComponent<engine::Camera>();
  if (!camera) {
    engine::log::warn("AutoSetOrthographicSize: no camera on {}", gameObject()->name());
  } else if (screen.x > 0 && screen.y > 0) {
    const float aspect = screen.x / screen.y;
    // orthographicSize is half the view's height, hence the 2. On a 1024x768 screen the aspect is
    // 1.333, so a size of 5.4 shows 14.4 units, under 17.8, and the size becomes 17.8 / (1.333 *
    // 2.1), about 6.36.
    const float cameraWidth = 2.0f * camera->orthographicSize * aspect;
    engine::log::info("cameraWidth = {}", cameraWidth);
    if (cameraWidth < devWidth) {
      // The factor is 2.1, not 2: the view ends a little inside the design width (2/2.1 of it),
      // which the game's layouts were made for.
      const float size = devWidth / (aspect * 2.1f);
      engine::log::info("new orthographicSize = {}", size);
      camera->orthographicSize = size;
    }
  }
  if (!isSwitchScene)
    if (frame::EventManager* bus = frame::LuaHelper::GetEventManager()) bus->Dispatch("StartGuidePanel");
}

void AutoSetOrthographicSize::bind(engine::TypeRegistry::Builder<AutoSetOrthographicSize>& c) {
  c.base<engine::Behaviour>();
  c.field("devHeight", &AutoSetOrthographicSize::devHeight);
  c.field("devWidth", &AutoSetOrthographicSize::devWidth);
  c.field("isSwitchScene", &AutoSetOrthographicSize::isSwitchScene);
}

}  // namespace ui
