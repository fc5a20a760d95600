// Orthographic cameras looking down +z at the x–y plane: the main camera, screen/viewport/world
// conversion, and the visibility pass of the render phase that records which renderers each camera
// drew. Camera rotation is not applied (the 2D scenes never rotate their cameras).
#pragma once

#include <vector>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "engine/core/value.h"
#include "engine/core/world.h"
#include "engine/render/renderer.h"

namespace engine {

class Camera : public Behaviour {
 public:
  // What the camera does to its part of the screen before it draws: fill it with backgroundColor
  // (Skybox does the same, there being no sky), or leave what earlier cameras drew.
  enum ClearFlags : int { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

  Camera() : Behaviour(NoFrameHooks) {}
  ~Camera() override;

  int clearFlags = SolidColor;
  Color backgroundColor{0.19f, 0.3f, 0.47f, 1.0f};
  // Half the view height in world units.
  float orthographicSize = 5.0f;
  // The part of the screen it draws to, in normalised screen units (0..1).
  Rect rect{0, 0, 1, 1};
  // Lower depth draws first.
  float depth = 0;
  // Layers it draws, one bit per layer.
  int cullingMask = -1;

  // The screen in pixels: the one the UI canvases fill (ui::screenSize).
  static glm::vec2 screenSize();

  // Width over height of its pixel rectangle.
  float aspect() const;
  Rect pixelRect() const;
  // The world rectangle it sees (x–y plane).
  Bounds2D viewBounds() const;

  // Screen points are pixels from the bottom left; z carries through as the world z (or depth).
  glm::vec3 ScreenToWorldPoint(glm::vec3 screen) const;
  glm::vec3 WorldToScreenPoint(glm::vec3 world) const;
  glm::vec3 ScreenToViewportPoint(glm::vec3 screen) const;
  glm::vec3 ViewportToScreenPoint(glm::vec3 viewport) const;
  glm::vec3 ViewportToWorldPoint(glm::vec3 viewport) const;
  glm::vec3 WorldToViewportPoint(glm::vec3 world) const;

  // The first enabled camera on an active object tagged "MainCamera", or null.
  static Camera* main();
  // Enabled cameras in depth order.
  static std::vector<Camera*> allCameras();
  // Enabled cameras in the order they were enabled (no copy; for the per-frame drawing).
  static const std::vector<Camera*>& enabledCameras() { return live_; }

  // The visibility pass: every renderer whose bounds meet an enabled camera's view (and whose layer
  // it draws) is drawn, telling its object's IRenderListener components first. Runs in the render
  // phase of each frame of `world` once a camera exists; tests may call it directly.
  static void renderAll(World& world);

  static void bind(TypeRegistry::Builder<Camera>& c);
  void OnEnable() override;
  void OnDisable() override;

 private:
  static inline std::vector<Camera*> live_;
};

}  // namespace engine
