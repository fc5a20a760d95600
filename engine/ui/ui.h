// Screen-space UI widgets: canvases, rectangles laid out against their parent, images, texts,
// buttons with click listeners, clipping masks and outlines, and the hit test that finds the widget
// under a screen point.
//
// Screen coordinates are pixels with the origin at the bottom-left corner, y up. Layout uses the
// RectTransform fields only; the Transform's scale and rotation do not move or size a rectangle.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "engine/content/texture.h"
#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace engine {

class World;

// A picture to draw: a rectangle of a texture, with the point it hangs from (its pivot), the insets
// that a nine-slice keeps unstretched (its border) and its size in the world (pixels per unit).
// Shared by the images and renderers that show it; scripts hold weak handles. Make it on the main
// thread (its handle lives in the object table).
class Sprite : public Object, public std::enable_shared_from_this<Sprite> {
  struct Token {};

 public:
  // A sprite of a picture of its own (RGBA8, rows from the top): the whole picture, pivot in the
  // centre, 100 pixels per unit. Null (logged) when `pixels` is not width * height * 4 bytes or a size
  // is negative.
  static std::shared_ptr<Sprite> create(std::string name, int width, int height, std::vector<std::uint8_t> pixels);
  // A part of a shared texture: `rect` in texture pixels from its top-left corner, `pivot` a fraction
  // of the rectangle from its bottom-left corner, `border` the left, bottom, right and top insets in
  // pixels. Null (logged) when the rectangle leaves the texture or the border does not fit in it.
  static std::shared_ptr<Sprite> create(std::string name, std::shared_ptr<const Texture> texture, Rect rect,
                                        glm::vec2 pivot = {0.5f, 0.5f}, glm::vec4 border = glm::vec4(0.0f),
                                        float pixelsPerUnit = 100.0f);
  Sprite(Token, std::string name, std::shared_ptr<const Texture> texture, Rect rect, glm::vec2 pivot, glm::vec4 border,
         float pixelsPerUnit);

  const std::string& name() const { return name_; }
  int width() const { return static_cast<int>(rect_.width); }
  int height() const { return static_cast<int>(rect_.height); }
  // The pixels of its texture (empty for a sprite of no pixels).
  const std::vector<std::uint8_t>& pixels() const;
  const Texture* texture() const { return texture_.get(); }
  Rect rect() const { return rect_; }
  glm::vec2 pivot() const { return pivot_; }
  glm::vec4 border() const { return border_; }
  float pixelsPerUnit() const { return pixelsPerUnit_; }

  static void bind(TypeRegistry::Builder<Sprite>& c);

 private:
  std::string name_;
  std::shared_ptr<const Texture> texture_;
  Rect rect_;
  glm::vec2 pivot_{0.5f, 0.5f};
  glm::vec4 border_{0.0f};
  float pixelsPerUnit_ = 100.0f;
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
// An overlay canvas draws after every camera; a camera canvas draws right after its camera's scene.
class Canvas : public Behaviour {
 public:
  enum RenderMode : int { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1 };
  Canvas() : Behaviour(NoFrameHooks) {}
  ~Canvas() override;
  int sortingOrder = 0;
  int renderMode = ScreenSpaceOverlay;
  // The camera a camera canvas draws with (a Camera component); none draws it as an overlay.
  Ref<Component> worldCamera;

  // (0, 0, screen width, screen height).
  Rect screenRect() const;
  // Every enabled canvas on an active object, in the order they were enabled.
  static const std::vector<Canvas*>& all() { return live_; }

  void OnEnable() override;
  void OnDisable() override;
  static void bind(TypeRegistry::Builder<Canvas>& c);

 private:
  static inline std::vector<Canvas*> live_;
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
  // The rectangle in screen pixels when the parent's rectangle is `parent` (for walks down a tree that
  // know it already).
  Rect screenRectIn(const Rect& parent) const;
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
  // Simple stretches the sprite over the rectangle; Sliced keeps the sprite's border unstretched
  // (nine-slice); Filled shows the part fillAmount says, from the left.
  enum Type : int { Simple = 0, Sliced = 1, Filled = 3 };

  const std::shared_ptr<Sprite>& sprite() const { return sprite_; }
  void setSprite(std::shared_ptr<Sprite> sprite);
  // Content names sprites: the name is resolved through the sprite source (see setSpriteSource);
  // an unknown name clears the sprite and is kept for reading back.
  std::string spriteName() const;
  void setSpriteName(std::string name);
  // A name that did not resolve when it was set (empty when the sprite was found or none is named).
  const std::string& unresolvedSpriteName() const { return unresolvedName_; }
  // Shown fraction, clamped to 0..1.
  float fillAmount() const { return fillAmount_; }
  void setFillAmount(float amount);
  int type = Simple;

  static void bind(TypeRegistry::Builder<Image>& c);

 private:
  std::shared_ptr<Sprite> sprite_;
  std::string unresolvedName_;
  float fillAmount_ = 1.0f;
};

// A label in a TrueType font. The box is the object's rectangle: lines break at spaces to fit its
// width (unless horizontalOverflow is Overflow), lines that do not fit above its bottom are dropped
// (unless verticalOverflow is Overflow), and alignment places the block inside it.
class Text : public Graphic {
 public:
  // Anchor codes in reading order: code % 3 is left, centre, right; code / 3 is top, middle, bottom.
  enum Alignment : int {
    UpperLeft = 0, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight
  };
  // horizontalOverflow: Wrap or Overflow; verticalOverflow: Truncate or Overflow.
  static constexpr int Wrap = 0, Truncate = 0, Overflow = 1;
  enum FontStyle : int { Normal = 0, Bold = 1 };

  std::string text;
  int fontSize = 14;
  int alignment = UpperLeft;
  int fontStyle = Normal;
  float lineSpacing = 1.0f;
  int horizontalOverflow = Wrap;
  int verticalOverflow = Truncate;
  static void bind(TypeRegistry::Builder<Text>& c);
};

// Base of what a pointer presses: buttons, toggles, input fields. A click reaches the nearest one on
// the hit object or its ancestors, and does something only while it is interactable, enabled and
// active in the hierarchy.
class Selectable : public Behaviour {
 public:
  ~Selectable() override;
  bool interactable = true;
  bool IsInteractable() const { return interactable && isActiveAndEnabled(); }
  // Runs a click; false (nothing happens) when it cannot be pressed now.
  virtual bool Press() = 0;

  // Derived classes that override these call them first.
  void OnEnable() override;
  void OnDisable() override;
  static void bind(TypeRegistry::Builder<Selectable>& c);

 protected:
  explicit Selectable(std::uint8_t hooks = NoFrameHooks) : Behaviour(hooks) {}
};

// Something to press: a click runs its onClick listeners. It is hit through a raycast target on its
// object or below it.
class Button : public Selectable {
 public:
  Button();
  ~Button() override;
  ClickEvent& onClick() { return *onClick_; }
  const ClickEvent& onClick() const { return *onClick_; }
  // The same for bindings, which hand objects out as mutable handles.
  ClickEvent* onClickEvent() const { return onClick_.get(); }
  bool Press() override;

  static void bind(TypeRegistry::Builder<Button>& c);

 private:
  std::unique_ptr<ClickEvent> onClick_;
};

// Clips the graphics of its object and every descendant to its rectangle: what lies outside is
// neither drawn nor hit (a scroll view's viewport). Masks inside masks clip to the overlap.
class RectMask2D : public Behaviour {
 public:
  RectMask2D() : Behaviour(NoFrameHooks) {}
  static void bind(TypeRegistry::Builder<RectMask2D>& c);
};

// A border around its object's graphics: the renderer draws four copies of each, moved by
// (+-effectDistance.x, +-effectDistance.y), in effectColor behind the graphic. With useGraphicAlpha
// the copies' alpha is multiplied by the graphic's. Plain data for the drawer; it does not change
// layout or hit testing.
class Outline : public Behaviour {
 public:
  Outline() : Behaviour(NoFrameHooks) {}
  Color effectColor{0.0f, 0.0f, 0.0f, 0.5f};
  glm::vec2 effectDistance{1.0f, -1.0f};
  bool useGraphicAlpha = true;
  static void bind(TypeRegistry::Builder<Outline>& c);
};

namespace ui {

// The screen size in pixels that canvases fill (default 1080 x 1920).
glm::vec2 screenSize();
void setScreenSize(glm::vec2 size);

// Told when a Selectable becomes active and enabled (true) and when it stops (false): the pointer
// event system listens, so touches press buttons and toggles. One watcher; null: none.
using SelectableWatcher = void (*)(Selectable* selectable, bool enabled);
void watchSelectables(SelectableWatcher watcher);

// Where sprite names in content come from (asset packages, built-in resources). Null or an empty
// function: no names resolve.
using SpriteSource = std::function<std::shared_ptr<Sprite>(std::string_view name)>;
void setSpriteSource(SpriteSource source);

// The screen rectangle the graphics of `go` are clipped to: the overlap of the rectangles of the
// enabled RectMask2D components on it and its ancestors (empty when they do not overlap); nothing
// when no mask clips it.
std::optional<Rect> clipRect(const GameObject* go);

// The topmost object under `screenPoint` holding an enabled raycast-target graphic, on an active
// canvas of a loaded scene, and not clipped away at that point; null when none.
GameObject* raycast(World& world, glm::vec2 screenPoint);
bool isPointerOverUI(World& world, glm::vec2 screenPoint);
// The nearest enabled Selectable on `go` or its ancestors; null when none.
Selectable* selectableOf(GameObject* go);
// The button a click at `screenPoint` goes to: the nearest on the hit object or its ancestors.
Button* buttonAt(World& world, glm::vec2 screenPoint);
// Presses what a click at the point reaches (a button, toggle or input field); false when there is
// nothing or it cannot be pressed.
bool click(World& world, glm::vec2 screenPoint);

}  // namespace ui

// Registers the widget classes (called by registerEngineTypes).
void registerUiTypes();

}  // namespace engine
