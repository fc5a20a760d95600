// Screen-space UI widgets: canvases, rectangles laid out against their parent, images, texts and
// buttons with click listeners, and the hit test that finds the widget under a screen point.
//
// Screen coordinates are pixels with the origin at the bottom-left corner, y up. Layout uses the
// RectTransform fields only; the Transform's scale and rotation do not move or size a rectangle.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace engine {

class World;

// A picture: RGBA8 pixels, row by row from the top. Shared by the images that show it; scripts hold
// weak handles. Make it on the main thread (its handle lives in the object table).
class Sprite : public Object, public std::enable_shared_from_this<Sprite> {
  struct Token {};

 public:
  // Null (logged) when `pixels` is not width * height * 4 bytes or a size is negative.
  static std::shared_ptr<Sprite> create(std::string name, int width, int height, std::vector<std::uint8_t> pixels);
  Sprite(Token, std::string name, int width, int height, std::vector<std::uint8_t> pixels);

  const std::string& name() const { return name_; }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }

  static void bind(TypeRegistry::Builder<Sprite>& c);

 private:
  std::string name_;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

// The listeners of one button's click: host functions and script functions, called in the order
// they were added. Owned by its button.
class ClickEvent : public Object {
 public:
  using Action = std::function<void()>;
  ClickEvent();
  ~ClickEvent() override;

  // Returns the id that removes the listener; an empty action adds nothing (id 0).
  std::uint64_t AddListener(Action action);
  // A script function, called without values. Adding the same function twice calls it twice.
  std::uint64_t AddListener(CallablePtr function);
  void RemoveListener(std::uint64_t id);
  // Removes every listener added with this function (script functions compare by identity).
  void RemoveListener(const CallablePtr& function);
  void RemoveAllListeners();
  // Calls the listeners. One added meanwhile waits for the next click; one removed meanwhile is not
  // called. A listener that throws is logged and the others still run.
  void Invoke();
  std::size_t listenerCount() const { return listeners_.size(); }

  static void bind(TypeRegistry::Builder<ClickEvent>& c);

 private:
  struct Listener {
    std::uint64_t id;
    Action action;           // host listener, or
    CallablePtr function;    // script listener
  };
  std::vector<std::shared_ptr<Listener>> listeners_;
  std::uint64_t next_ = 1;
  // Cleared when the event goes, so a click whose listener destroyed the button stops there.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The root of a screen-space UI tree: its rectangle is the whole screen. Among overlapping canvases
// the one with the higher sortingOrder is on top; within a canvas later objects draw over earlier ones.
class Canvas : public Behaviour {
 public:
  Canvas() : Behaviour(NoFrameHooks) {}
  int sortingOrder = 0;

  // (0, 0, screen width, screen height).
  Rect screenRect() const;
  static void bind(TypeRegistry::Builder<Canvas>& c);
};

// A widget's rectangle, placed inside its parent's rectangle (the nearest ancestor with a
// RectTransform, else the screen): the anchors are fractions of the parent rectangle, the pivot a
// fraction of this one; anchoredPosition moves the pivot from the anchor point, and sizeDelta is the
// size beyond the anchors' span (the plain size when both anchors are equal).
class RectTransform : public Component {
 public:
  glm::vec2 anchorMin{0.5f, 0.5f};
  glm::vec2 anchorMax{0.5f, 0.5f};
  glm::vec2 anchoredPosition{0.0f, 0.0f};
  glm::vec2 sizeDelta{100.0f, 100.0f};
  glm::vec2 pivot{0.5f, 0.5f};

  // The rectangle relative to the pivot: (-pivot * size, size).
  Rect rect() const;
  // The rectangle in screen pixels.
  Rect screenRect() const;
  // Sets sizeDelta so that the rectangle has this size along axis 0 (x) or 1 (y).
  void SetSizeWithCurrentAnchors(int axis, float size);

  static void bind(TypeRegistry::Builder<RectTransform>& c);
};

// Base of what shows on a canvas: a colour, and whether the hit test sees it.
class Graphic : public Behaviour {
 public:
  Graphic() : Behaviour(NoFrameHooks) {}
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  bool raycastTarget = true;
  static void bind(TypeRegistry::Builder<Graphic>& c);
};

class Image : public Graphic {
 public:
  const std::shared_ptr<Sprite>& sprite() const { return sprite_; }
  void setSprite(std::shared_ptr<Sprite> sprite);
  // Content names sprites: the name is resolved through the sprite source (see setSpriteSource);
  // an unknown name clears the sprite and is kept for reading back.
  std::string spriteName() const;
  void setSpriteName(std::string name);
  // Shown fraction, clamped to 0..1.
  float fillAmount() const { return fillAmount_; }
  void setFillAmount(float amount);

  static void bind(TypeRegistry::Builder<Image>& c);

 private:
  std::shared_ptr<Sprite> sprite_;
  std::string unresolvedName_;
  float fillAmount_ = 1.0f;
};

class Text : public Graphic {
 public:
  std::string text;
  int fontSize = 14;
  static void bind(TypeRegistry::Builder<Text>& c);
};

// Something to press: a click runs its onClick listeners while it is interactable, enabled and
// active in the hierarchy. It is hit through a raycast target on its object or below it.
class Button : public Behaviour {
 public:
  Button();
  ~Button() override;
  bool interactable = true;
  ClickEvent& onClick() { return *onClick_; }
  const ClickEvent& onClick() const { return *onClick_; }
  // The same for bindings, which hand objects out as mutable handles.
  ClickEvent* onClickEvent() const { return onClick_.get(); }
  // Runs a click; false (nothing runs) when the button cannot be pressed now.
  bool Press();

  static void bind(TypeRegistry::Builder<Button>& c);

 private:
  std::unique_ptr<ClickEvent> onClick_;
};

namespace ui {

// The screen size in pixels that canvases fill (default 1080 x 1920).
glm::vec2 screenSize();
void setScreenSize(glm::vec2 size);

// Where sprite names in content come from (asset packages, built-in resources). Null or an empty
// function: no names resolve.
using SpriteSource = std::function<std::shared_ptr<Sprite>(std::string_view name)>;
void setSpriteSource(SpriteSource source);

// The topmost object under `screenPoint` holding an enabled raycast-target graphic, on an active
// canvas of a loaded scene; null when none.
GameObject* raycast(World& world, glm::vec2 screenPoint);
bool isPointerOverUI(World& world, glm::vec2 screenPoint);
// The button a click at `screenPoint` goes to: the nearest on the hit object or its ancestors.
Button* buttonAt(World& world, glm::vec2 screenPoint);
// Presses the button under the point; false when there is none or it cannot be pressed.
bool click(World& world, glm::vec2 screenPoint);

}  // namespace ui

// Registers the widget classes (called by registerEngineTypes).
void registerUiTypes();

}  // namespace engine
