/*
 * Sizes and places UI children for layout groups and content size fitters. Enabling a group or
 * fitter puts it in a shared list and hooks the world's Layout phase; there rebuildAll finds the
 * outermost controllers and lays out each one's tree. A tree is walked twice, widths first and
 * then heights, and in each walk a parent is settled before its children. Groups measure children
 * through layout::sizesOf and write results through layout::place, which both work on one axis at
 * a time: 0 is horizontal, 1 is vertical.
 */
#include "engine/ui/layout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "engine/core/world.h"

namespace engine {

namespace {

// The enabled groups and fitters, and the frame hook that lays them out while there are any.
struct State {
  // The world `hook` is registered with, or null while there is no hook.
  World* world = nullptr;
  World::PhaseHook hook;
  // Plain pointers that own nothing, so a component must leave the list before it is gone; left()
  // sees to that from OnDisable and the destructors.
  std::vector<const Behaviour*> live;
  std::vector<GameObject*> roots;  // reused by every pass
};

State& state() {
  static State s;
  return s;
}

void joined(const Behaviour* b) {
  State& s = state();
  if (std::find(s.live.begin(), s.live.end(), b) == s.live.end()) s.live.push_back(b);
  World* w = World::currentOrNull();
  // Without a current world the component is only listed, and a later enable makes the hook. With
  // the hook already on this world there is nothing to add.
  if (!w || s.world == w) return;
  s.world = w;
  s.hook = w->onPhase(Phase::Layout, [] { LayoutRebuilder::rebuildAll(); });
}

void left(const Behaviour* b) {
  State& s = state();
  // Safe to repeat for the same component, as when a destructor follows OnDisable: erasing an
  // absent pointer changes nothing.
  std::erase(s.live, b);
  if (!s.live.empty()) return;
  s.hook.reset();
  // Forgetting the world makes the next joined() register a new hook instead of taking the old one
  // for present.
  s.world = nullptr;
}

template <class T>
T* enabledOn(const GameObject& go) {
  // The cast also matches derived types, so asking for LayoutGroup finds a grid or a row. The
  // first match wins, and a component waiting to be destroyed no longer counts.
  for (const auto& c : go.components())
    if (auto* t = dynamic_cast<T*>(c.get()); t && !t->destroyRequested() && t->enabled()) return t;
  return nullptr;
}

float sizeAlong(const RectTransform& rt, int axis) {
  const Rect r = rt.rect();
  return axis == 0 ? r.width : r.height;
}

// Calls `f` with each child a group places: active, with a RectTransform, not ignoring layout.
template <class F>
void forLaidOut(const GameObject& go, F&& f) {
  const Transform* t = go.transform();
  for (std::size_t i = 0; i < t->childCount(); ++i) {
    GameObject* child = t->GetChild(i)->gameObject();
    // The child's own flag is tested, not its state in the hierarchy, so children can be measured
    // even under an inactive parent.
    if (!child->activeSelf()) continue;
    auto* rt = child->GetComponent<RectTransform>();
    if (!rt) continue;
    if (const auto* e = enabledOn<LayoutElement>(*child); e && e->ignoreLayout) continue;
    f(*rt);
  }
}

int laidOutCount(const GameObject& go) {
  int n = 0;
  // Counts through the same filter that placing uses, so the count and the cell indices in a grid
  // agree.
  forLaidOut(go, [&n](RectTransform&) { ++n; });
  return n;
}

bool isController(const GameObject& go) {
  const auto on = [](const Behaviour* b) { return b && b->isActiveAndEnabled(); };
  return on(enabledOn<LayoutGroup>(go)) || on(enabledOn<ContentSizeFitter>(go));
}

// Fitter first (it sizes the object), then the group (it places the children inside), then below.
void layOut(GameObject& go, int axis) {
  // An inactive object ends the walk here, so nothing below it is touched.
  if (!go.activeInHierarchy()) return;
  if (auto* rt = go.GetComponent<RectTransform>()) {
    if (const auto* fitter = enabledOn<ContentSizeFitter>(go)) {
      const int fit = axis == 0 ? fitter->horizontalFit : fitter->verticalFit;
      // Any other fit value leaves the size on this axis as it is.
      if (fit == ContentSizeFitter::MinSize || fit == ContentSizeFitter::PreferredSize) {
        // Passing true asks for the size the content wants; false would only return the current
        // size and the fitter would change nothing.
        const LayoutSizes s = layout::sizesOf(go, axis, true);
        rt->SetSizeWithCurrentAnchors(axis, fit == ContentSizeFitter::MinSize ? s.min : s.preferred);
      }
    }
    if (const auto* group = enabledOn<LayoutGroup>(go)) group->setChildren(*rt, axis);
  }
  const Transform* t = go.transform();
  // Children follow after this object's group has sized them, so a nested group divides the room
  // it has just been given.
  for (std::size_t i = 0; i < t->childCount(); ++i) layOut(*t->GetChild(i)->gameObject(), axis);
}

void layOutTree(GameObject& root) {
  // The whole tree gets its widths before any height is computed, because a height can depend on a
  // width: ten cells in a flexible grid need three rows if four fit across, but five if two do.
  layOut(root, 0);
  layOut(root, 1);
}

// The outermost object at or above `go` holding an active group or fitter; null when none.
GameObject* outermostController(GameObject* go) {
  GameObject* found = nullptr;
  // The walk goes on to the top even past objects without a controller, so a plain object between
  // two groups does not hide the outer one.
  for (Transform* t = go ? go->transform() : nullptr; t; t = t->parent())
    if (isController(*t->gameObject())) found = t->gameObject();
  return found;
}

}  // namespace

// ---- sizes and placing ----

namespace layout {

LayoutSizes sizesOf(const GameObject& go, int axis, bool controlled) {
  const auto* rt = go.GetComponent<RectTransform>();
  if (!controlled) {
    // A size the group does not control is taken as fixed: minimum and preferred are both the
    // current size, and it asks for no extra room.
    const float now = rt ? sizeAlong(*rt, axis) : 0.0f;
    return LayoutSizes{now, now, 0.0f};
  }
  LayoutSizes s;
  // A group's own needs come before an image's picture size; the image is consulted only when
  // there is no enabled group.
  if (const auto* group = enabledOn<LayoutGroup>(go); group && rt) {
    s = group->calculate(*rt, axis);
  } else if (const auto* image = enabledOn<Image>(go); image && image->sprite()) {
    s.preferred = static_cast<float>(axis == 0 ? image->sprite()->width() : image->sprite()->height());
  }
  if (const auto* e = enabledOn<LayoutElement>(go)) {
    const float min = axis == 0 ? e->minWidth : e->minHeight;
    const float preferred = axis == 0 ? e->preferredWidth : e->preferredHeight;
    const float flexible = axis == 0 ? e->flexibleWidth : e->flexibleHeight;
    // A negative value means "not set" and keeps what was found above, while 0 is a real override.
    if (min >= 0) s.min = min;
    if (preferred >= 0) s.preferred = preferred;
    if (flexible >= 0) s.flexible = flexible;
  }
  // Preferred is kept at or above the minimum: a sprite 64 wide under a minWidth of 120 prefers
  // 120.
  s.preferred = std::max(s.min, s.preferred);
  return s;
}

// Puts the rectangle's leading edge `pos` units in from the parent's left or top edge. A negative
// size keeps the current one, which is read before the anchors and sizeDelta are overwritten.
void place(RectTransform& rt, int axis, float pos, float size) {
  if (size < 0) size = sizeAlong(rt, axis);
  // Anchored to the parent's top-left corner, so the position counts from its left and top edges.
  rt.anchorMin[axis] = rt.anchorMax[axis] = axis == 0 ? 0.0f : 1.0f;
  rt.sizeDelta[axis] = size;
  // The anchored position is that of the pivot, and y grows upwards. With pos 10, size 40 and a
  // centred pivot, x becomes 10 + 20 = 30 and y becomes -10 - 20 = -30.
  rt.anchoredPosition[axis] = axis == 0 ? pos + size * rt.pivot.x : -pos - size * (1.0f - rt.pivot.y);
}

}  // namespace layout

// ---- LayoutElement ----

void LayoutElement::bind(TypeRegistry::Builder<LayoutElement>& c) {
  c.base<Behaviour>().script();
  c.field("ignoreLayout", &LayoutElement::ignoreLayout);
  c.field("minWidth", &LayoutElement::minWidth);
  c.field("minHeight", &LayoutElement::minHeight);
  c.field("preferredWidth", &LayoutElement::preferredWidth);
  c.field("preferredHeight", &LayoutElement::preferredHeight);
  c.field("flexibleWidth", &LayoutElement::flexibleWidth);
  c.field("flexibleHeight", &LayoutElement::flexibleHeight);
}

// ---- LayoutGroup ----

// Gone without a disable (never placed, say): it must not stay in the list.
LayoutGroup::~LayoutGroup() { left(this); }
void LayoutGroup::OnEnable() { joined(this); }
void LayoutGroup::OnDisable() { left(this); }

float LayoutGroup::alignment(int axis) const {
  // The nine codes run row by row from the top left. Code 5 is column 2 and row 1, giving 1.0
  // across (right) and 0.5 down (middle); codes out of range are clamped to the nearest corner.
  const int code = std::clamp(childAlignment, 0, 8);
  return static_cast<float>(axis == 0 ? code % 3 : code / 3) * 0.5f;
}

float LayoutGroup::startOffset(float inner, float size, int axis) const {
  // `inner` is the room without padding. With 200 of room, a block of 80, leading padding 10 and
  // centring, the offset is 10 + 120 * 0.5 = 70. A block larger than the room gives a negative
  // remainder, so a centred one spills over both sides equally.
  return padding.leading(axis) + (inner - size) * alignment(axis);
}

void LayoutGroup::bind(TypeRegistry::Builder<LayoutGroup>& c) {
  c.base<Behaviour>().script();
  c.property(
      "padding",
      [](const LayoutGroup* g) { return std::vector<int>{g->padding.left, g->padding.right, g->padding.top, g->padding.bottom}; },
      [](LayoutGroup* g, const std::vector<int>& p) {
        // The order is left, right, top, bottom, as the getter gives it. A list of another length
        // is ignored and the old padding stays.
        if (p.size() == 4) g->padding = Padding{p[0], p[1], p[2], p[3]};
      },
      Serialized | Script);
  c.field("childAlignment", &LayoutGroup::childAlignment);
}

// ---- HorizontalOrVerticalLayoutGroup ----

LayoutSizes HorizontalOrVerticalLayoutGroup::calculate(const RectTransform& self, int axis) const {
  // Along the main axis the children's sizes add up; across it the largest child decides.
  const bool main = axis == mainAxis_;
  const float pad = padding.along(axis);
  // Starting from the padding means a group without children still asks for that much.
  LayoutSizes total{pad, pad, 0.0f};
  int n = 0;
  forLaidOut(*self.gameObject(), [&](RectTransform& child) {
    LayoutSizes s = layout::sizesOf(*child.gameObject(), axis, controls(axis));
    // Forced expansion gives a child a flexible share of at least 1, so it takes part in any
    // surplus.
    if (expands(axis)) s.flexible = std::max(s.flexible, 1.0f);
    if (main) {
      total.min += s.min + spacing;
      total.preferred += s.preferred + spacing;
      total.flexible += s.flexible;
    } else {
      total.min = std::max(total.min, s.min + pad);
      total.preferred = std::max(total.preferred, s.preferred + pad);
      total.flexible = std::max(total.flexible, s.flexible);
    }
    ++n;
  });
  if (main && n > 0) {
    // Each child added a spacing, one more than there are gaps. Three children of 50 with spacing
    // 10 and padding 20 give 20 + 180 - 10 = 190.
    total.min -= spacing;
    total.preferred -= spacing;
  }
  // Keeping preferred at or above the minimum also keeps the divisor in setChildren positive
  // whenever the two differ.
  total.preferred = std::max(total.min, total.preferred);
  return total;
}

void HorizontalOrVerticalLayoutGroup::setChildren(const RectTransform& self, int axis) const {
  const float size = sizeAlong(self, axis);
  const float inner = size - padding.along(axis);
  const GameObject& go = *self.gameObject();
  const auto sizes = [&](const RectTransform& child) {
    // These must be the same sizes calculate() added up, or the slots below would not match its
    // totals.
    LayoutSizes s = layout::sizesOf(*child.gameObject(), axis, controls(axis));
    if (expands(axis)) s.flexible = std::max(s.flexible, 1.0f);
    return s;
  };
  if (axis != mainAxis_) {
    forLaidOut(go, [&](RectTransform& child) {
      if (!controls(axis)) {
        // The child keeps its size and is only aligned within the padded room.
        layout::place(child, axis, startOffset(inner, sizeAlong(child, axis), axis), -1.0f);
        return;
      }
      const LayoutSizes s = sizes(child);
      // As wide as the group allows, between the child's minimum and (unless it is flexible) its
      // preferred size.
      float wanted = inner;
      // With a size of 120 and 100 inside the padding, a child preferring 60 gets 60, or 100 if it
      // is flexible. A minimum of 110 wins over both, even though it overruns the padding.
      const float most = s.flexible > 0 ? size : s.preferred;
      if (wanted < s.min) wanted = s.min;
      else if (wanted > most) wanted = most;
      layout::place(child, axis, startOffset(inner, wanted, axis), wanted);
    });
    return;
  }
  const LayoutSizes total = calculate(self, axis);
  float pos = padding.leading(axis);
  float perFlexible = 0;
  // Both sides include the padding, so it cancels out and the surplus is purely spare room.
  const float surplus = size - total.preferred;
  if (surplus > 0) {
    // When no child is flexible, the children move together as one block by the alignment, with
    // the padding taken off because startOffset adds it. Otherwise the surplus is shared by
    // weight: 100 spare over weights 1 and 3 adds 25 and 75.
    if (total.flexible == 0) pos = startOffset(inner, total.preferred - padding.along(axis), axis);
    else perFlexible = surplus / total.flexible;
  }
  // Short of room, every child shrinks from its preferred towards its minimum size alike.
  float towardsPreferred = 0;
  // The factor is 0 at the total minimum and 1 at the total preferred size. A size of 150 between
  // 100 and 200 gives 0.5, so a child with minimum 40 and preferred 100 gets 70. When the totals
  // are equal it stays 0, which avoids dividing by zero.
  if (total.min != total.preferred) towardsPreferred = std::clamp((size - total.min) / (total.preferred - total.min), 0.0f, 1.0f);
  forLaidOut(go, [&](RectTransform& child) {
    const LayoutSizes s = sizes(child);
    const float slot = s.min + (s.preferred - s.min) * towardsPreferred + s.flexible * perFlexible;
    if (controls(axis)) {
      layout::place(child, axis, pos, slot);
    } else {
      // A child whose size is not controlled is aligned inside its slot: 60 in a slot of 100,
      // centred, starts 20 in.
      const float now = sizeAlong(child, axis);
      layout::place(child, axis, pos + (slot - now) * alignment(axis), -1.0f);
    }
    // The step is the slot, not the child's size, so an uncontrolled child still reserves its
    // share.
    pos += slot + spacing;
  });
}

void HorizontalOrVerticalLayoutGroup::bind(TypeRegistry::Builder<HorizontalOrVerticalLayoutGroup>& c) {
  c.base<LayoutGroup>().script();
  c.field("spacing", &HorizontalOrVerticalLayoutGroup::spacing);
  c.field("childControlWidth", &HorizontalOrVerticalLayoutGroup::childControlWidth);
  c.field("childControlHeight", &HorizontalOrVerticalLayoutGroup::childControlHeight);
  c.field("childForceExpandWidth", &HorizontalOrVerticalLayoutGroup::childForceExpandWidth);
  c.field("childForceExpandHeight", &HorizontalOrVerticalLayoutGroup::childForceExpandHeight);
}

void HorizontalLayoutGroup::bind(TypeRegistry::Builder<HorizontalLayoutGroup>& c) {
  c.base<HorizontalOrVerticalLayoutGroup>().script();
}

void VerticalLayoutGroup::bind(TypeRegistry::Builder<VerticalLayoutGroup>& c) {
  c.base<HorizontalOrVerticalLayoutGroup>().script();
}

// ---- GridLayoutGroup ----

int GridLayoutGroup::fitting(const RectTransform& self, int axis) const {
  // How many cells fit along the axis in the group's current size, and at least 1, so callers can
  // divide by it.
  const float step = cellSize[axis] + spacing[axis];
  // Cells that take no room fit without limit. Callers that add to this value do so in long long,
  // since INT_MAX plus a count would overflow an int.
  if (step <= 0) return INT_MAX;
  // n cells have only n - 1 gaps, so one spacing is added to the room before dividing by the step.
  // Room 320 with padding 20, cells of 90 and spacing 15 gives 315 / 105 = 3. The small extra
  // keeps rounding from losing an exact fit.
  const float room = sizeAlong(self, axis) - padding.along(axis) + spacing[axis] + 0.001f;
  return std::max(1, static_cast<int>(std::floor(room / step)));
}

LayoutSizes GridLayoutGroup::calculate(const RectTransform& self, int axis) const {
  const int n = laidOutCount(*self.gameObject());
  // Must be at least 1, as `lines` here and the row and column counts in setChildren divide by it.
  const int k = constraintCount_;
  // Division rounded up: 7 cells at 3 to a line need 3 lines.
  const auto lines = [k](int count) { return (count + k - 1) / k; };
  int fewest = 0, wanted = 0;
  if (axis == 0) {
    // A flexible grid can shrink to one column but prefers a roughly square shape: 10 cells ask
    // for 4 columns.
    if (constraint == FixedColumnCount) fewest = wanted = k;
    else if (constraint == FixedRowCount) fewest = wanted = lines(n);
    else fewest = 1, wanted = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
  } else {
    // In a flexible grid the row count comes from the columns that fit the current width, so the
    // width must have been set before this is asked for axis 1.
    if (constraint == FixedColumnCount) fewest = lines(n);
    else if (constraint == FixedRowCount) fewest = k;
    else fewest = static_cast<int>((static_cast<long long>(n) + fitting(self, 0) - 1) / fitting(self, 0));
    wanted = fewest;
  }
  const auto span = [&](int cells) {
    // The last cell has no gap after it. With no cells the sum would be minus one spacing, which
    // the maximum turns into 0, leaving just the padding.
    return padding.along(axis) + std::max(0.0f, (cellSize[axis] + spacing[axis]) * static_cast<float>(cells) - spacing[axis]);
  };
  return LayoutSizes{span(fewest), span(wanted), 0.0f};
}

void GridLayoutGroup::setChildren(const RectTransform& self, int axis) const {
  const GameObject& go = *self.gameObject();
  // Widths come first; the cells are placed once the height is known too, as where a cell goes along
  // a row can depend on how many rows fit.
  if (axis == 0) {
    forLaidOut(go, [&](RectTransform& child) { layout::place(child, 0, 0.0f, cellSize.x); });
    return;
  }
  const int n = laidOutCount(go);
  // Besides having nothing to place, an empty grid would give the clamps below an upper bound of 0
  // under a lower bound of 1, which std::clamp does not allow.
  if (n == 0) return;
  const int k = constraintCount_;
  int columns = 1, rows = 1;
  if (constraint == FixedColumnCount) {
    columns = k;
    if (n > k) rows = (n + k - 1) / k;
  } else if (constraint == FixedRowCount) {
    rows = k;
    if (n > k) columns = (n + k - 1) / k;
  } else {
    // Both directions take what fits the current size; the start axis then decides which of the
    // two breaks the lines.
    columns = fitting(self, 0);
    rows = fitting(self, 1);
  }
  const bool alongRows = startAxis == Horizontal;
  const int perLine = alongRows ? columns : rows;
  // The sum is made in long long because perLine can be INT_MAX.
  const int lineCount = static_cast<int>((static_cast<long long>(n) + perLine - 1) / perLine);
  // Only columns and rows that hold cells count, so the alignment moves the visible block: 2 cells
  // in a grid of 5 columns are centred as 2 columns.
  const int usedColumns = alongRows ? std::clamp(columns, 1, n) : std::clamp(columns, 1, lineCount);
  const int usedRows = alongRows ? std::clamp(rows, 1, lineCount) : std::clamp(rows, 1, n);
  const glm::vec2 required(static_cast<float>(usedColumns) * cellSize.x + static_cast<float>(usedColumns - 1) * spacing.x,
                           static_cast<float>(usedRows) * cellSize.y + static_cast<float>(usedRows - 1) * spacing.y);
  const Rect r = self.rect();
  const glm::vec2 start(startOffset(r.width - padding.along(0), required.x, 0),
                        startOffset(r.height - padding.along(1), required.y, 1));
  // The corner's low bit means right and its high bit means bottom, so 3 is the lower right.
  const bool fromRight = startCorner % 2 == 1, fromBottom = startCorner / 2 == 1;
  int i = 0;
  forLaidOut(go, [&](RectTransform& child) {
    // With 3 cells to a line along rows, cell 5 lands in column 2 of row 1. Starting from the
    // right in 3 used columns mirrors that to column 0.
    int x = alongRows ? i % perLine : i / perLine;
    int y = alongRows ? i / perLine : i % perLine;
    if (fromRight) x = usedColumns - 1 - x;
    if (fromBottom) y = usedRows - 1 - y;
    // Writes the horizontal position again, replacing the 0 from the width pass.
    layout::place(child, 0, start.x + (cellSize.x + spacing.x) * static_cast<float>(x), cellSize.x);
    layout::place(child, 1, start.y + (cellSize.y + spacing.y) * static_cast<float>(y), cellSize.y);
    ++i;
  });
}

void GridLayoutGroup::bind(TypeRegistry::Builder<GridLayoutGroup>& c) {
  c.base<LayoutGroup>().script();
  c.field("cellSize", &GridLayoutGroup::cellSize);
  c.field("spacing", &GridLayoutGroup::spacing);
  c.field("startCorner", &GridLayoutGroup::startCorner);
  c.field("startAxis", &GridLayoutGroup::startAxis);
  c.field("constraint", &GridLayoutGroup::constraint);
  // Registered through its getter and setter, unlike the plain fields above.
  c.property("constraintCount", &GridLayoutGroup::constraintCount, &GridLayoutGroup::setConstraintCount,
             Serialized | Script);
}

// ---- ContentSizeFitter ----

ContentSizeFitter::~ContentSizeFitter() { left(this); }
void ContentSizeFitter::OnEnable() { joined(this); }
void ContentSizeFitter::OnDisable() { left(this); }

void ContentSizeFitter::bind(TypeRegistry::Builder<ContentSizeFitter>& c) {
  c.base<Behaviour>().script();
  c.field("horizontalFit", &ContentSizeFitter::horizontalFit);
  c.field("verticalFit", &ContentSizeFitter::verticalFit);
}

// ---- LayoutRebuilder ----

void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform* rt) {
  // A missing rectangle, or one without an object, is ignored.
  if (!rt || !rt->gameObject()) return;
  // Starts from the outermost controller because outer groups decide the sizes inner ones must
  // divide. Without any at or above, the object's own tree is laid out, which still reaches groups
  // below it.
  GameObject* root = outermostController(rt->gameObject());
  layOutTree(root ? *root : *rt->gameObject());
}

void LayoutRebuilder::rebuildAll() {
  State& s = state();
  s.roots.clear();
  for (const Behaviour* b : s.live) {
    // A listed component may have no object or sit under an inactive parent; such entries are
    // passed over but stay in the list.
    GameObject* go = b->gameObject();
    if (!go || !b->isActiveAndEnabled()) continue;
    // Nested groups are laid out with the tree of the outermost one.
    bool nested = false;
    for (Transform* t = go->transform()->parent(); t && !nested; t = t->parent()) nested = isController(*t->gameObject());
    // An object with both a group and a fitter is listed twice, so duplicates are dropped to lay
    // its tree out once. As nested objects are left out too, no two roots share a subtree.
    if (!nested && std::find(s.roots.begin(), s.roots.end(), go) == s.roots.end()) s.roots.push_back(go);
  }
  for (GameObject* root : s.roots) layOutTree(*root);
}

void LayoutRebuilder::bind(TypeRegistry::Builder<LayoutRebuilder>& c) {
  c.base<Object>().script();
  c.staticMethod("ForceRebuildLayoutImmediate", &LayoutRebuilder::ForceRebuildLayoutImmediate);
}

void registerLayoutTypes() {
  TypeRegistry& r = registry();
  r.add<LayoutElement>("LayoutElement");
  r.add<LayoutGroup>("LayoutGroup");
  r.add<HorizontalOrVerticalLayoutGroup>("HorizontalOrVerticalLayoutGroup");
  r.add<HorizontalLayoutGroup>("HorizontalLayoutGroup");
  r.add<VerticalLayoutGroup>("VerticalLayoutGroup");
  r.add<GridLayoutGroup>("GridLayoutGroup");
  r.add<ContentSizeFitter>("ContentSizeFitter");
  r.add<LayoutRebuilder>("LayoutRebuilder");
  // setChildren reads the corner's value as two bits, so these numbers cannot be reordered freely.
  r.addEnum("GridLayoutGroup.Corner", {{"UpperLeft", 0}, {"UpperRight", 1}, {"LowerLeft", 2}, {"LowerRight", 3}});
  r.addEnum("GridLayoutGroup.Axis", {{"Horizontal", 0}, {"Vertical", 1}});
  r.addEnum("GridLayoutGroup.Constraint", {{"Flexible", 0}, {"FixedColumnCount", 1}, {"FixedRowCount", 2}});
  r.addEnum("ContentSizeFitter.FitMode", {{"Unconstrained", 0}, {"MinSize", 1}, {"PreferredSize", 2}});
}

}  // namespace engine
