// The frame's drawing: after the late update, the render phase runs the cameras' visibility pass and,
// when an output wants the frame, builds its draw list once and hands it over. The order:
//
// 1. the target is cleared to black;
// 2. every enabled camera, lower depth first, clears its part of the screen (see Camera::clearFlags)
//    and draws the renderers it sees back to front: by sorting layer, then sorting order, then depth
//    (larger z first), then the order they were enabled; then the camera canvases that name it;
// 3. the overlay canvases (and camera canvases without a live camera), lower sorting order first.
//
// Within a canvas, objects draw in hierarchy order (a parent before its children), each object's
// graphics in component order; canvas groups multiply the alpha of everything below them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/world.h"
#include "engine/render/draw_list.h"

namespace engine {

class Camera;
class Canvas;
class GameObject;
class Renderer;
class SkinnedSpriteRenderer;

// Something that turns frames into pixels (a window, a folder of numbered pictures).
class FrameOutput {
 public:
  FrameOutput() = default;
  FrameOutput(const FrameOutput&) = delete;
  FrameOutput& operator=(const FrameOutput&) = delete;
  virtual ~FrameOutput();
  // Asked once per frame in the render phase: true to have this frame drawn for it.
  virtual bool wantsFrame(World& world) = 0;
  // The frame, built for the screen size of this frame.
  virtual void drawFrame(const DrawList& frame, World& world) = 0;
};

// Builds draw lists; keeps its storage from frame to frame, so a warm frame allocates nothing.
class FrameDrawer {
 public:
  // The frame of the current world as it stands (its enabled cameras, renderers and canvases), for a
  // target of `screen` pixels.
  void build(glm::vec2 screen, DrawList& out);

 private:
  template <class T>
  struct Ranked {
    const T* object;
    float key;
    std::uint32_t sequence;
  };
  struct Item {
    int layer;
    int order;
    float z;
    std::uint32_t sequence;
    const Renderer* renderer;              // one of the two
    const SkinnedSpriteRenderer* skinned;
  };
  void drawCamera(const Camera& camera, DrawList& out);
  void drawCanvas(const Canvas& canvas, DrawList& out);
  void visit(const GameObject& go, const Rect& parent, float alpha, int clip, DrawList& out);

  glm::vec2 screen_{0};
  std::vector<Ranked<Camera>> cameras_;
  std::vector<Ranked<Canvas>> canvases_;
  std::vector<Item> items_;
};

// The render phase of one world at a time: the visibility pass and the frame outputs.
class RenderPass {
 public:
  RenderPass() = delete;
  // Runs the render phase in `world` from its next frame on (nothing when it does already).
  static void ensure(World& world);
  // Stops it when neither a camera nor an output needs it.
  static void release();
  // `output` gets the frames of `world` that it wants, until removed (or destroyed).
  static void addOutput(World& world, FrameOutput* output);
  static void removeOutput(FrameOutput* output);
  // The frame as the outputs get it, built now (tests, snapshots).
  static const DrawList& buildNow();
};

}  // namespace engine
