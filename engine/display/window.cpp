#include "engine/display/window.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include <SDL2/SDL.h>

#include "engine/core/input.h"
#include "engine/core/log.h"
#include "engine/input/mouse_wheel.h"
#include "engine/input/touch_input.h"
#include "engine/ui/ui.h"

namespace engine {

Window::Window(World& world, std::optional<glm::ivec2> size, const std::string& title) : world_(world) {
  // The frame is drawn in software already: the window shows it through the display's own
  // framebuffer (X shared memory), not through an OpenGL texture that a software GL would draw again.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
  // Without a display SDL falls back to drivers that show nothing; a window nobody can see is no
  // window, unless SDL_VIDEODRIVER asked for one of them.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw std::runtime_error("cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are not set)");
  }
  if (size) {
    size_ = glm::max(*size, glm::ivec2(1));
  } else {
    // The screen as it is, scaled down to fit nine tenths of the display.
    const glm::vec2 screen = glm::max(ui::screenSize(), glm::vec2(1));
    SDL_Rect usable{0, 0, static_cast<int>(screen.x), static_cast<int>(screen.y)};
    SDL_GetDisplayUsableBounds(0, &usable);
    scale_ = std::min({1.0f, 0.9f * static_cast<float>(usable.w) / screen.x, 0.9f * static_cast<float>(usable.h) / screen.y});
    size_ = glm::max(glm::ivec2(glm::round(screen * scale_)), glm::ivec2(1));
  }
  // At the top-left corner, where a display without a window manager (a test's) puts it anyway.
  window_ = SDL_CreateWindow(title.c_str(), 0, 0, size_.x, size_.y, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (!window_) {
    const std::string error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    throw std::runtime_error("cannot open a window: " + error);
  }
  SDL_GetWindowSize(window_, &size_.x, &size_.y);
  ui::setScreenSize(glm::round(glm::vec2(size_) / scale_));
  world.platform().batchMode = false;
  target_ = std::make_unique<PixelTarget>(glm::ivec2(ui::screenSize()));
  renderer_ = std::make_unique<FrameRenderer>(*target_);
  SDL_StartTextInput();
  // Before the input phase: what the window reports is that frame's input.
  pump_ = world.onPhase(Phase::MainThreadQueue, [this] { pumpEvents(); });
  RenderPass::addOutput(world, this);
}

Window::~Window() {
  RenderPass::removeOutput(this);
  world_.platform().batchMode = true;
  pump_.reset();
  renderer_.reset();
  target_.reset();
  if (scaled_) SDL_FreeSurface(scaled_);
  SDL_StopTextInput();
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

double Window::framesPerSecond() const {
  if (shown_ <= kWarmFrames) return 0.0;
  const double seconds = static_cast<double>(SDL_GetTicks64() - warmAt_) / 1000.0;
  return seconds > 0 ? static_cast<double>(shown_ - kWarmFrames) / seconds : 0.0;
}

void Window::drawFrame(const DrawList& frame, World&) {
  renderer_->draw(frame);
  SDL_Surface* screen = SDL_GetWindowSurface(window_);
  if (!screen) {
    log::error("window: no surface to show the frame on: {}", SDL_GetError());
    return;
  }
  // A copy, not a blend: the frame replaces what the window showed.
  SDL_SetSurfaceBlendMode(target_->surface(), SDL_BLENDMODE_NONE);
  if (scale_ == 1.0f) {
    SDL_BlitSurface(target_->surface(), nullptr, screen, nullptr);
  } else {
    // Scaled with filtering (a nearest-pixel shrink would break up text), then shown.
    if (!scaled_ || scaled_->w != screen->w || scaled_->h != screen->h) {
      if (scaled_) SDL_FreeSurface(scaled_);
      scaled_ = SDL_CreateRGBSurfaceWithFormat(0, screen->w, screen->h, 32, SDL_PIXELFORMAT_ARGB8888);
    }
    if (!scaled_ || SDL_SoftStretchLinear(target_->surface(), nullptr, scaled_, nullptr) != 0) {
      log::error("window: cannot scale the frame: {}", SDL_GetError());
      return;
    }
    SDL_SetSurfaceBlendMode(scaled_, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(scaled_, nullptr, screen, nullptr);
  }
  SDL_UpdateWindowSurface(window_);
  if (++shown_ == kWarmFrames) warmAt_ = SDL_GetTicks64();
}

glm::vec2 Window::toScreen(int x, int y) const {
  // Window rows run down from the top; screen pixels grow up from the bottom. Points are pixel centres.
  const glm::vec2 screen = ui::screenSize();
  return {(static_cast<float>(x) + 0.5f) / scale_, screen.y - (static_cast<float>(y) + 0.5f) / scale_};
}

namespace {

// The engine's key for an SDL key symbol: keys with a character have its code in both; the arrows
// are mapped by hand; other keys are not reported.
std::optional<KeyCode> keyOf(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_UP: return KeyCode::UpArrow;
    case SDLK_DOWN: return KeyCode::DownArrow;
    case SDLK_RIGHT: return KeyCode::RightArrow;
    case SDLK_LEFT: return KeyCode::LeftArrow;
    default: break;
  }
  if (sym < 0 || sym > 127) return std::nullopt;
  const auto k = static_cast<KeyCode>(sym);
  if (Input::keyName(k).empty()) return std::nullopt;
  return k;
}

}  // namespace

void Window::pumpEvents() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(e);
}

void Window::handle(const SDL_Event& e) {
  Platform& platform = world_.platform();
  const glm::vec2 centre = ui::screenSize() * 0.5f;
  switch (e.type) {
    case SDL_QUIT: platform.inject({PlatformEvent::Kind::Quit}); break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && e.window.data1 > 0 && e.window.data2 > 0) {
        size_ = {e.window.data1, e.window.data2};
        ui::setScreenSize(glm::max(glm::round(glm::vec2(size_) / scale_), glm::vec2(1)));
      } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        platform.inject({PlatformEvent::Kind::FocusGained});
      } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        platform.inject({PlatformEvent::Kind::FocusLost});
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button != SDL_BUTTON_LEFT || mouseDown_) break;
      mouseDown_ = true;
      pinching_ = (SDL_GetModState() & (KMOD_CTRL | KMOD_ALT)) != 0;
      TouchInput::down(0, toScreen(e.button.x, e.button.y));
      if (pinching_) TouchInput::down(1, 2.0f * centre - toScreen(e.button.x, e.button.y));
      break;
    case SDL_MOUSEMOTION:
      if (!mouseDown_) break;
      TouchInput::move(0, toScreen(e.motion.x, e.motion.y));
      if (pinching_) TouchInput::move(1, 2.0f * centre - toScreen(e.motion.x, e.motion.y));
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button != SDL_BUTTON_LEFT || !mouseDown_) break;
      mouseDown_ = false;
      TouchInput::up(0, toScreen(e.button.x, e.button.y));
      if (pinching_) TouchInput::up(1, 2.0f * centre - toScreen(e.button.x, e.button.y));
      pinching_ = false;
      break;
    case SDL_MOUSEWHEEL: {
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      MouseWheel::scroll(toScreen(x, y), glm::vec2(e.wheel.preciseX, e.wheel.preciseY) * flip);
      break;
    }
    // Escape is a key like the others; the back-key handlers read its release.
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (auto k = keyOf(e.key.keysym.sym)) e.type == SDL_KEYDOWN ? Input::keyDown(*k) : Input::keyUp(*k);
      break;
    case SDL_TEXTINPUT: Input::textTyped(e.text.text); break;
    default: break;
  }
}

}  // namespace engine
