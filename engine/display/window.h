// A real window (SDL2) on the desktop: it shows every frame, and it is the player's input. The mouse
// is finger 0; a drag with Ctrl (or Alt) held adds finger 1 mirrored through the window's centre, so
// a person can pinch; the wheel scrolls what is under the pointer; keys and typed text go to the
// engine's keyboard; Escape is the back key; closing the window quits; resizing it changes the
// screen size that the UI, the cameras and the scripts read.
//
// A window of a given size is the screen, pixel for pixel. Without a size it shows the screen as it
// is (1080 x 1920 unless set otherwise) scaled down to fit the display, as a phone's picture would
// be; the screen is then the window's size over that scale.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <glm/glm.hpp>

#include "engine/core/world.h"
#include "engine/display/frame_renderer.h"
#include "engine/display/pixel_target.h"
#include "engine/render/frame_drawer.h"

struct SDL_Surface;
struct SDL_Window;
union SDL_Event;

namespace engine {

class Window : public FrameOutput {
 public:
  // Opens a window of `size` pixels on `world`'s display and makes it the screen size (none: the
  // screen's size, scaled to fit); throws std::runtime_error when no window can be opened (no
  // display, for one).
  Window(World& world, std::optional<glm::ivec2> size, const std::string& title = "luahost");
  ~Window() override;

  bool wantsFrame(World&) override { return true; }
  void drawFrame(const DrawList& frame, World& world) override;

  // The window's size in pixels, and how many window pixels show one screen pixel (1 or less).
  glm::ivec2 size() const { return size_; }
  float scale() const { return scale_; }
  std::int64_t framesShown() const { return shown_; }
  // Frames shown per second of real time, from the kWarmFrames-th frame on (the first frames carry
  // the start-up's loading).
  double framesPerSecond() const;
  static constexpr std::int64_t kWarmFrames = 30;

  // Handles the events waiting in SDL's queue (the frame does this before its input phase).
  void pumpEvents();

 private:
  void handle(const SDL_Event& e);
  glm::vec2 toScreen(int x, int y) const;

  World& world_;
  SDL_Window* window_ = nullptr;
  glm::ivec2 size_{0};
  float scale_ = 1;
  SDL_Surface* scaled_ = nullptr;  // the frame at the window's size, when scaled
  std::unique_ptr<PixelTarget> target_;
  std::unique_ptr<FrameRenderer> renderer_;
  World::PhaseHook pump_;
  bool mouseDown_ = false;
  bool pinching_ = false;
  std::int64_t shown_ = 0;
  std::uint64_t warmAt_ = 0;
};

}  // namespace engine
