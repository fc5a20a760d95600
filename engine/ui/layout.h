// Automatic layout: groups that place their children in a row, a column or a grid, size fitters that
// size a rectangle to its content, and layout elements that say how big a child wants to be.
//
// The layout phase of every frame lays out every tree that holds an enabled group or fitter, widths
// first, then heights; LayoutRebuilder::ForceRebuildLayoutImmediate does it at once. A group drives
// its children's rectangles: it anchors them to its top-left corner and sets their position (and,
// with childControlWidth/Height, their size), so their own values are overwritten.
#pragma once

#include <array>
#include <cstdint>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/ui/ui.h"

namespace engine {

// Left, right, top and bottom, in pixels; saved as [left, right, top, bottom].
struct Padding {
  int left = 0, right = 0, top = 0, bottom = 0;
  float along(int axis) const { return static_cast<float>(axis == 0 ? left + right : top + bottom); }
  // Before the first child: the left (x) or top (y) side.
  float leading(int axis) const { return static_cast<float>(axis == 0 ? left : top); }
};

// How big a child wants to be along one axis.
struct LayoutSizes {
  float min = 0, preferred = 0, flexible = 0;
};

// Overrides the sizes a child reports to its group; a value below 0 leaves the child's own. With
// ignoreLayout the group leaves the child alone.
class LayoutElement : public Behaviour {
 public:
  LayoutElement() : Behaviour(NoFrameHooks) {}
  bool ignoreLayout = false;
  float minWidth = -1, minHeight = -1;
  float preferredWidth = -1, preferredHeight = -1;
  float flexibleWidth = -1, flexibleHeight = -1;
  static void bind(TypeRegistry::Builder<LayoutElement>& c);
};

// Base of the groups: the active children with a RectTransform (and without ignoreLayout) in sibling
// order, placed inside the group's rectangle less its padding; childAlignment (anchor code 0..8 in
// reading order: upper-left, upper-center, ..., lower-right) places the block of children when they
// do not fill it.
class LayoutGroup : public Behaviour {
 public:
  Padding padding;
  int childAlignment = 0;

  // The group's own sizes along `axis` (0: x, 1: y), from its children.
  virtual LayoutSizes calculate(const RectTransform& self, int axis) const = 0;
  // Places the children along `axis` inside `self`.
  virtual void setChildren(const RectTransform& self, int axis) const = 0;

  ~LayoutGroup() override;
  void OnEnable() override;
  void OnDisable() override;
  static void bind(TypeRegistry::Builder<LayoutGroup>& c);

 protected:
  LayoutGroup() : Behaviour(NoFrameHooks) {}
  // 0 (left / top), 0.5 (centre) or 1 (right / bottom) of the free space along `axis`.
  float alignment(int axis) const;
  // Where a block `size` long starts along `axis` inside `inner` (the rectangle less padding).
  float startOffset(float inner, float size, int axis) const;
};

// A row (HorizontalLayoutGroup) or a column (VerticalLayoutGroup), `spacing` pixels apart. With
// childControlWidth/Height the group sizes its children along that axis from their minimum,
// preferred and flexible sizes; without, they keep their size. childForceExpandWidth/Height gives
// every child a share of the free space (at least flexible 1).
class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
 public:
  float spacing = 0;
  bool childControlWidth = false, childControlHeight = false;
  bool childForceExpandWidth = false, childForceExpandHeight = false;

  LayoutSizes calculate(const RectTransform& self, int axis) const override;
  void setChildren(const RectTransform& self, int axis) const override;
  static void bind(TypeRegistry::Builder<HorizontalOrVerticalLayoutGroup>& c);

 protected:
  explicit HorizontalOrVerticalLayoutGroup(int mainAxis) : mainAxis_(mainAxis) {}

 private:
  bool controls(int axis) const { return axis == 0 ? childControlWidth : childControlHeight; }
  bool expands(int axis) const { return axis == 0 ? childForceExpandWidth : childForceExpandHeight; }
  int mainAxis_;
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
 public:
  HorizontalLayoutGroup() : HorizontalOrVerticalLayoutGroup(0) {}
  static void bind(TypeRegistry::Builder<HorizontalLayoutGroup>& c);
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
 public:
  VerticalLayoutGroup() : HorizontalOrVerticalLayoutGroup(1) {}
  static void bind(TypeRegistry::Builder<VerticalLayoutGroup>& c);
};

// Cells of cellSize, spacing apart, filled from startCorner along startAxis (0: along a row, 1: down
// a column). constraint 0 (Flexible) fits as many columns as the width holds; 1 (FixedColumnCount)
// and 2 (FixedRowCount) fix constraintCount columns or rows.
class GridLayoutGroup : public LayoutGroup {
 public:
  enum Corner { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };
  enum Axis { Horizontal = 0, Vertical = 1 };
  enum Constraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };

  glm::vec2 cellSize{100.0f, 100.0f};
  glm::vec2 spacing{0.0f, 0.0f};
  int startCorner = UpperLeft;
  int startAxis = Horizontal;
  int constraint = Flexible;
  int constraintCount() const { return constraintCount_; }
  // At least 1.
  void setConstraintCount(int n) { constraintCount_ = n < 1 ? 1 : n; }

  LayoutSizes calculate(const RectTransform& self, int axis) const override;
  void setChildren(const RectTransform& self, int axis) const override;
  static void bind(TypeRegistry::Builder<GridLayoutGroup>& c);

 private:
  // Cells that fit along `axis` in `self` (Flexible).
  int fitting(const RectTransform& self, int axis) const;
  int constraintCount_ = 2;
};

// Sizes its own rectangle to its content along each axis: 0 Unconstrained (leaves it), 1 MinSize,
// 2 PreferredSize (of the group on the same object, or what its graphic wants).
class ContentSizeFitter : public Behaviour {
 public:
  enum FitMode { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };
  ContentSizeFitter() : Behaviour(NoFrameHooks) {}
  int horizontalFit = Unconstrained;
  int verticalFit = Unconstrained;

  ~ContentSizeFitter() override;
  void OnEnable() override;
  void OnDisable() override;
  static void bind(TypeRegistry::Builder<ContentSizeFitter>& c);
};

namespace layout {

// The sizes `go` reports to a group along `axis`: from a layout group on it, else its image's sprite
// size, overridden by its LayoutElement. Without `controlled`, the rectangle's current size is its
// minimum and preferred size.
LayoutSizes sizesOf(const GameObject& go, int axis, bool controlled);

// Places `rt` along `axis`: `pos` from its parent's left (x) or top (y) edge, `size` long (a
// negative size keeps the current one).
void place(RectTransform& rt, int axis, float pos, float size);

}  // namespace layout

// Scripts and host code lay a tree out at once instead of waiting for the frame's layout phase.
class LayoutRebuilder : public Object {
 public:
  // Lays out the tree of the outermost group or fitter at or above `rt`, or `rt`'s own subtree.
  static void ForceRebuildLayoutImmediate(RectTransform* rt);
  // Lays out every tree that holds an enabled group or fitter (the layout phase does this).
  static void rebuildAll();
  static void bind(TypeRegistry::Builder<LayoutRebuilder>& c);
};

// Registers the layout classes (called by registerUiTypes).
void registerLayoutTypes();

}  // namespace engine
