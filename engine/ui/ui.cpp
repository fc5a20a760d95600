/*
 * Works out where UI rectangles lie on the screen, finds the object under a point and passes
 * clicks to it. A RectTransform walks up to its parent's rectangle on every call and keeps no
 * cached result, so a changed anchor or screen size shows at the next query. raycast visits the
 * scenes' objects in order and keeps the best hit; click climbs from that hit to the nearest
 * usable Selectable and presses it. The screen size, sprite source and selectable watcher are
 * shared by the whole UI and set through the functions in namespace ui. registerUiTypes binds the
 * classes for scripts and saved content.
 */
#include "engine/ui/ui.h"

#include <algorithm>
#include <exception>

#include "engine/core/core_types.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"
#include "engine/ui/layout.h"
#include "engine/ui/toggle.h"

namespace engine {

namespace {

glm::vec2 gScreenSize{1080.0f, 1920.0f};
ui::SpriteSource gSpriteSource;
ui::SelectableWatcher gSelectableWatcher = nullptr;

// The low edges belong to the rectangle and the high edges do not: x 0 and width 100 take 0 but
// not 100. Neighbours that share an edge never both hold a point, and an empty rectangle holds
// none.
bool contains(const Rect& r, glm::vec2 p) {
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

Rect screenRectOfScreen() { return Rect{0.0f, 0.0f, gScreenSize.x, gScreenSize.y}; }

// The rectangle a RectTransform on `go` is laid out in: the nearest ancestor's rectangle, or the
// screen. A canvas's own rectangle is the screen.
Rect parentRectOf(const GameObject* go) {
  // Starts at the parent, not at `go`. Ancestors without a RectTransform are passed over.
  for (Transform* t = go->transform()->parent(); t; t = t->parent()) {
    GameObject* up = t->gameObject();
    // Tested before the RectTransform, so the anchors of a canvas have no effect on its children.
    // The call to screenRect below climbs further in the same way until it reaches a canvas or the
    // root.
    if (up->GetComponent<Canvas>()) return screenRectOfScreen();
    if (const auto* rt = up->GetComponent<RectTransform>()) return rt->screenRect();
  }
  return screenRectOfScreen();
}

}  // namespace

// ---- Sprite ----

std::shared_ptr<Sprite> Sprite::create(std::string name, int width, int height, std::vector<std::uint8_t> pixels) {
  // Four bytes a pixel: 2 x 3 needs 24. Negative sizes are turned away first, because the cast to
  // size_t would make them huge; multiplying as size_t keeps large sizes from overflowing int.
  if (width < 0 || height < 0 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u) {
    log::error("sprite \"{}\": {} bytes do not make {} x {} RGBA pixels", name, pixels.size(), width, height);
    return nullptr;
  }
  std::shared_ptr<const Texture> texture;
  // An empty size with no pixels is allowed and gives a sprite without a texture, which the other
  // overload refuses.
  if (width > 0 && height > 0) texture = Texture::create(name, width, height, std::move(pixels));
  const Rect rect{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
  return std::make_shared<Sprite>(Token{}, std::move(name), std::move(texture), rect, glm::vec2(0.5f), glm::vec4(0.0f),
                                  100.0f);
}

std::shared_ptr<Sprite> Sprite::create(std::string name, std::shared_ptr<const Texture> texture, Rect rect,
                                       glm::vec2 pivot, glm::vec4 border, float pixelsPerUnit) {
  const auto w = static_cast<float>(texture ? texture->width() : 0);
  const auto h = static_cast<float>(texture ? texture->height() : 0);
  // A missing texture counts as 0 x 0 and fails. Touching the far edge is allowed: in a texture 64
  // wide, x 32 with width 32 fits and width 33 does not. NaN fails the comparisons too.
  const bool inside = texture && rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 &&
                      rect.x + rect.width <= w && rect.y + rect.height <= h;
  if (!inside) {
    log::error("sprite \"{}\": the rectangle [{}, {}, {}, {}] is not inside its {} x {} texture", name, rect.x, rect.y,
               rect.width, rect.height, w, h);
    return nullptr;
  }
  // Opposite borders are added: x and z across, y and w along the other axis. Borders of 10 and 10
  // fit a width of 20 and leave no middle.
  const bool fits = glm::all(glm::greaterThanEqual(border, glm::vec4(0.0f))) && border.x + border.z <= rect.width &&
                    border.y + border.w <= rect.height;
  // Written as a negated test so that NaN is refused along with 0 and below.
  if (!fits || !(pixelsPerUnit > 0)) {
    log::error("sprite \"{}\": {}", name, fits ? "pixels per unit must be above 0" : "the border does not fit in the rectangle");
    return nullptr;
  }
  return std::make_shared<Sprite>(Token{}, std::move(name), std::move(texture), rect, pivot, border, pixelsPerUnit);
}

Sprite::Sprite(Token, std::string name, std::shared_ptr<const Texture> texture, Rect rect, glm::vec2 pivot,
               glm::vec4 border, float pixelsPerUnit)
    : name_(std::move(name)),
      texture_(std::move(texture)),
      rect_(rect),
      pivot_(pivot),
      border_(border),
      pixelsPerUnit_(pixelsPerUnit) {
  setType(registry().find<Sprite>());
}

const std::vector<std::uint8_t>& Sprite::pixels() const {
  // Static, so the returned reference stays valid for a sprite without a texture.
  static const std::vector<std::uint8_t> none;
  return texture_ ? texture_->pixels() : none;
}

void Sprite::bind(TypeRegistry::Builder<Sprite>& c) {
  c.base<Object>().script();
  c.property("name", &Sprite::name);
  c.property("width", &Sprite::width);
  c.property("height", &Sprite::height);
  c.property("rect", &Sprite::rect);
  c.property("pivot", &Sprite::pivot);
  c.property("pixelsPerUnit", &Sprite::pixelsPerUnit);
  c.property("texture", [](const Sprite* s) { return s->texture(); });
}

// ---- ClickEvent ----

ClickEvent::ClickEvent() { setType(registry().find<ClickEvent>()); }
// Invoke holds its own share of this flag and can read it after the event is gone.
ClickEvent::~ClickEvent() { *alive_ = false; }

std::uint64_t ClickEvent::AddListener(Action action) {
  // Id 0 tells the caller that nothing was added.
  if (!action) return 0;
  const std::uint64_t id = next_++;
  // Held by shared pointer so that Invoke can recognise a listener by identity and keep it alive
  // when it removes itself during its own call.
  listeners_.push_back(std::make_shared<Listener>(Listener{id, std::move(action), nullptr}));
  return id;
}

std::uint64_t ClickEvent::AddListener(CallablePtr function) {
  if (!function) return 0;
  const std::uint64_t id = next_++;
  listeners_.push_back(std::make_shared<Listener>(Listener{id, nullptr, std::move(function)}));
  return id;
}

void ClickEvent::RemoveListener(std::uint64_t id) {
  std::erase_if(listeners_, [id](const auto& l) { return l->id == id; });
}

void ClickEvent::RemoveListener(const CallablePtr& function) {
  if (!function) return;
  // Removes every equal entry, so a function added twice goes with one call. Listeners added as an
  // Action have no function to compare and are removed by id.
  std::erase_if(listeners_, [&function](const auto& l) { return l->function && l->function->equals(*function); });
}

void ClickEvent::RemoveAllListeners() { listeners_.clear(); }

void ClickEvent::Invoke() {
  // Runs over a copy because listeners may add or remove others. One added during this call waits
  // for the next Invoke; one removed before its turn is skipped.
  const auto snapshot = listeners_;
  const std::shared_ptr<bool> alive = alive_;
  for (const auto& listener : snapshot) {
    // Must come before listeners_ is read: an earlier listener may have destroyed this event, and
    // then only the locals are still valid.
    if (!*alive) return;
    const bool stillThere = std::any_of(listeners_.begin(), listeners_.end(),
                                        [&listener](const auto& l) { return l == listener; });
    if (!stillThere) continue;
    // One failing listener is logged and the rest still run.
    try {
      if (listener->action) {
        listener->action();
      } else if (listener->function && listener->function->alive()) {
        listener->function->call({});
      }
    } catch (const std::exception& e) {
      log::error("a click listener failed: {}", e.what());
    }
  }
}

void ClickEvent::bind(TypeRegistry::Builder<ClickEvent>& c) {
  c.base<Object>().script();
  // Scripts get the overloads that take a callable; the Action overload is for C++ callers.
  c.method("AddListener", static_cast<std::uint64_t (ClickEvent::*)(CallablePtr)>(&ClickEvent::AddListener));
  c.method("RemoveListener", static_cast<void (ClickEvent::*)(const CallablePtr&)>(&ClickEvent::RemoveListener));
  c.method("RemoveAllListeners", &ClickEvent::RemoveAllListeners);
  c.method("Invoke", &ClickEvent::Invoke);
  c.property("listenerCount", [](const ClickEvent* e) { return static_cast<int>(e->listenerCount()); });
}

// ---- Canvas ----

Canvas::~Canvas() { std::erase(live_, this); }

Rect Canvas::screenRect() const { return screenRectOfScreen(); }

void Canvas::OnEnable() {
  // Enabling twice keeps a single entry in the shared list. The destructor erases too, which does
  // nothing if OnDisable already did.
  if (std::find(live_.begin(), live_.end(), this) == live_.end()) live_.push_back(this);
}

void Canvas::OnDisable() { std::erase(live_, this); }

void Canvas::bind(TypeRegistry::Builder<Canvas>& c) {
  c.base<Behaviour>().script();
  c.field("sortingOrder", &Canvas::sortingOrder);
  c.field("renderMode", &Canvas::renderMode);
  c.field("worldCamera", &Canvas::worldCamera);
  c.property("screenRect", &Canvas::screenRect);
}

// ---- RectTransform ----

Rect RectTransform::rect() const {
  const Rect p = gameObject() ? parentRectOf(gameObject()) : screenRectOfScreen();
  const glm::vec2 span = glm::vec2(p.width, p.height) * (anchorMax - anchorMin);
  const glm::vec2 size = span + sizeDelta;
  // Measured from the pivot: a 200 x 100 rectangle with its pivot at the centre gives x -100 and y
  // -50. The position on the screen comes from screenRect.
  return Rect{-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
}

Rect RectTransform::screenRect() const {
  // A canvas fills the screen whatever its own anchors and sizeDelta say, which matches what
  // parentRectOf gives its children.
  if (gameObject() && gameObject()->GetComponent<Canvas>()) return screenRectOfScreen();
  return screenRectIn(gameObject() ? parentRectOf(gameObject()) : screenRectOfScreen());
}

Rect RectTransform::screenRectIn(const Rect& p) const {
  const glm::vec2 origin(p.x, p.y);
  const glm::vec2 parentSize(p.width, p.height);
  // Across a parent 1000 wide at 0, anchors 0.25 and 0.75 give lo 250 and span 500. With sizeDelta
  // -20, pivot 0.5 and no offset, the size is 480, the pivot sits at 500 and the corner at 260: a
  // margin of 10 on each side. When both anchors are equal the span is 0 and sizeDelta is the size
  // itself.
  const glm::vec2 lo = origin + parentSize * anchorMin;
  const glm::vec2 span = parentSize * (anchorMax - anchorMin);
  const glm::vec2 size = span + sizeDelta;
  const glm::vec2 pivotAt = lo + span * pivot + anchoredPosition;
  const glm::vec2 corner = pivotAt - size * pivot;
  return Rect{corner.x, corner.y, size.x, size.y};
}

void RectTransform::SetSizeWithCurrentAnchors(int axis, float size) {
  if (axis != 0 && axis != 1) return;
  const Rect p = gameObject() ? parentRectOf(gameObject()) : screenRectOfScreen();
  const float parentSize = axis == 0 ? p.width : p.height;
  // Solves size = span + sizeDelta for sizeDelta. With a parent of 1000 and anchors 0.25 and 0.75,
  // a size of 300 stores -200. The pivot's place does not depend on the size, so the rectangle
  // grows or shrinks around it.
  sizeDelta[axis] = size - parentSize * (anchorMax[axis] - anchorMin[axis]);
}

void RectTransform::bind(TypeRegistry::Builder<RectTransform>& c) {
  c.base<Component>().script();
  c.field("anchorMin", &RectTransform::anchorMin);
  c.field("anchorMax", &RectTransform::anchorMax);
  c.field("anchoredPosition", &RectTransform::anchoredPosition);
  c.field("sizeDelta", &RectTransform::sizeDelta);
  c.field("pivot", &RectTransform::pivot);
  c.property("rect", &RectTransform::rect);
  c.property("screenRect", &RectTransform::screenRect);
  c.method("SetSizeWithCurrentAnchors", &RectTransform::SetSizeWithCurrentAnchors);
}

// ---- Graphic, Image, Text ----

void Graphic::bind(TypeRegistry::Builder<Graphic>& c) {
  c.base<Behaviour>().script();
  c.field("color", &Graphic::color);
  c.field("raycastTarget", &Graphic::raycastTarget);
}

void Image::setSprite(std::shared_ptr<Sprite> sprite) {
  sprite_ = std::move(sprite);
  // A sprite set directly, or null, replaces any name still waiting, so spriteName does not report
  // a stale one.
  unresolvedName_.clear();
}

std::string Image::spriteName() const { return sprite_ ? sprite_->name() : unresolvedName_; }

void Image::setSpriteName(std::string name) {
  if (name.empty()) {
    setSprite(nullptr);
    return;
  }
  // Skips the lookup when the sprite is already shown. A name that was not found is looked up
  // again on each call, because sprite_ is then empty.
  if (sprite_ && sprite_->name() == name) return;
  std::shared_ptr<Sprite> found = gSpriteSource ? gSpriteSource(name) : nullptr;
  if (found) {
    setSprite(std::move(found));
    return;
  }
  log::debug("image: no sprite named \"{}\"", name);
  // Drops the old sprite but keeps the name: spriteName still returns it, so saving does not lose
  // it even when no sprite source is set.
  sprite_.reset();
  unresolvedName_ = std::move(name);
}

void Image::setFillAmount(float amount) {
  // NaN reads as empty rather than spreading into layout.
  fillAmount_ = amount == amount ? std::clamp(amount, 0.0f, 1.0f) : 0.0f;
}

void Image::bind(TypeRegistry::Builder<Image>& c) {
  c.base<Graphic>().script();
  // The name first: a copy resolves the name, then takes the original's sprite itself.
  c.property("spriteName", &Image::spriteName, &Image::setSpriteName, Serialized | Script);
  // The setter receives a plain pointer; shared_from_this joins the ownership that Sprite::create
  // began instead of starting a second one.
  c.property(
      "sprite", [](const Image* i) { return i->sprite().get(); },
      [](Image* i, Sprite* s) { i->setSprite(s ? s->shared_from_this() : nullptr); }, Serialized | Script);
  c.property("fillAmount", &Image::fillAmount, &Image::setFillAmount, Serialized | Script);
  c.field("type", &Image::type);
}

void Text::bind(TypeRegistry::Builder<Text>& c) {
  c.base<Graphic>().script();
  c.field("text", &Text::text);
  c.field("fontSize", &Text::fontSize);
  c.field("alignment", &Text::alignment);
  c.field("fontStyle", &Text::fontStyle);
  c.field("lineSpacing", &Text::lineSpacing);
  c.field("horizontalOverflow", &Text::horizontalOverflow);
  c.field("verticalOverflow", &Text::verticalOverflow);
}

// ---- Selectable, Button ----

Selectable::~Selectable() {
  // Sent again even if OnDisable already sent false, so a watcher must accept a repeat. The
  // derived part, such as a Button, is already destroyed here, so the pointer serves only to
  // identify the object.
  if (gSelectableWatcher) gSelectableWatcher(this, false);
}

void Selectable::OnEnable() {
  // An override has to call this one, as Toggle does, or the watcher never hears of the object.
  if (gSelectableWatcher) gSelectableWatcher(this, true);
}

void Selectable::OnDisable() {
  if (gSelectableWatcher) gSelectableWatcher(this, false);
}

void Selectable::bind(TypeRegistry::Builder<Selectable>& c) {
  c.base<Behaviour>().script();
  c.field("interactable", &Selectable::interactable);
  c.method("IsInteractable", &Selectable::IsInteractable);
  c.method("Press", &Selectable::Press);
}

Button::Button() : onClick_(std::make_unique<ClickEvent>()) {}
Button::~Button() = default;

bool Button::Press() {
  if (!IsInteractable()) return false;
  // No member is used after this call, since a listener may destroy the button.
  onClick_->Invoke();
  return true;
}

void Button::bind(TypeRegistry::Builder<Button>& c) {
  c.base<Selectable>().script();
  c.property("onClick", &Button::onClickEvent);
}

// ---- RectMask2D, Outline ----

void RectMask2D::bind(TypeRegistry::Builder<RectMask2D>& c) { c.base<Behaviour>().script(); }

void Outline::bind(TypeRegistry::Builder<Outline>& c) {
  c.base<Behaviour>().script();
  c.field("effectColor", &Outline::effectColor);
  c.field("effectDistance", &Outline::effectDistance);
  c.field("useGraphicAlpha", &Outline::useGraphicAlpha);
}

// ---- hit test ----

namespace ui {

glm::vec2 screenSize() { return gScreenSize; }
// A negative width or height becomes 0, which leaves a screen no point can hit.
void setScreenSize(glm::vec2 size) { gScreenSize = glm::max(size, glm::vec2(0.0f)); }
void setSpriteSource(SpriteSource source) { gSpriteSource = std::move(source); }
// There is one watcher: a new one replaces the last and null stops the calls. Selectables enabled
// earlier are not reported to it.
void watchSelectables(SelectableWatcher watcher) { gSelectableWatcher = watcher; }

namespace {

// The best hit so far, shared by the whole walk; `order` means nothing while `object` is null.
struct Best {
  GameObject* object = nullptr;
  int order = 0;
};

// The rectangle of an enabled mask on `go`, if it has one.
const RectMask2D* maskOn(const GameObject* go) {
  const auto* m = go->GetComponent<RectMask2D>();
  return m && m->enabled() ? m : nullptr;
}

Rect overlap(const Rect& a, const Rect& b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  // Rectangles that do not meet give a size of 0 rather than a negative one: spans 0 to 100 and
  // 150 to 200 give x 150 and width 0, which contains rejects for every point.
  return Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// `clip` is what the masks above `go` leave (nothing: no mask yet).
void visit(GameObject* go, const Canvas* canvas, glm::vec2 p, std::optional<Rect> clip, Best& best) {
  // An inactive object hides its whole subtree.
  if (!go->activeInHierarchy()) return;
  // The topmost enabled canvas on the path is kept, so the sortingOrder of one nested inside it
  // plays no part. A disabled canvas is passed over and one further down can still be taken.
  if (!canvas)
    if (const auto* c = go->GetComponent<Canvas>(); c && c->enabled()) canvas = c;
  // An object's own mask clips its own graphic too. `clip` is passed by value, so what a mask cuts
  // away does not affect its siblings.
  if (maskOn(go))
    if (const auto* rt = go->GetComponent<RectTransform>()) {
      const Rect r = rt->screenRect();
      clip = clip ? overlap(*clip, r) : r;
    }
  // Nothing below a mask is hit outside it, so a point outside skips the whole subtree.
  if (clip && !contains(*clip, p)) return;
  // Graphics with no enabled canvas at or above them cannot be hit, but the walk goes on, as a
  // canvas may come further down.
  if (canvas) {
    bool hit = false;
    for (const auto& component : go->components()) {
      const auto* g = dynamic_cast<const Graphic*>(component.get());
      // A graphic with raycastTarget off lets the point through to what lies behind. One that
      // waits to be destroyed is still in the list and must not count.
      if (!g || g->destroyRequested() || !g->enabled() || !g->raycastTarget) continue;
      hit = true;
      // One graphic is enough, as all on this object share its rectangle.
      break;
    }
    if (hit) {
      const auto* rt = go->GetComponent<RectTransform>();
      // Later objects draw over earlier ones, so an equal order replaces the earlier hit.
      if (rt && contains(rt->screenRect(), p) && (!best.object || canvas->sortingOrder >= best.order)) {
        best.object = go;
        best.order = canvas->sortingOrder;
      }
    }
  }
  const Transform* t = go->transform();
  // Children come after their parent, so at an equal order a child wins over it. They are visited
  // even when the point misses the parent, because without a mask they may reach outside it.
  for (std::size_t i = 0; i < t->childCount(); ++i) visit(t->GetChild(i)->gameObject(), canvas, p, clip, best);
}

}  // namespace

std::optional<Rect> clipRect(const GameObject* go) {
  std::optional<Rect> clip;
  // Starts at `go` itself, so its own mask counts. No value means nothing masks it, while a
  // rectangle of size 0 means the masks leave nothing to see.
  for (const Transform* t = go ? go->transform() : nullptr; t; t = t->parent()) {
    const GameObject* up = t->gameObject();
    if (!maskOn(up)) continue;
    if (const auto* rt = up->GetComponent<RectTransform>()) clip = clip ? overlap(*clip, rt->screenRect()) : rt->screenRect();
  }
  return clip;
}

GameObject* raycast(World& world, glm::vec2 screenPoint) {
  Best best;
  // `best` carries over from scene to scene, so at an equal sorting order a later scene wins.
  for (Scene* scene : world.scenes())
    for (GameObject* root : scene->rootObjects()) visit(root, nullptr, screenPoint, std::nullopt, best);
  return best.object;
}

bool isPointerOverUI(World& world, glm::vec2 screenPoint) { return raycast(world, screenPoint) != nullptr; }

Button* buttonAt(World& world, glm::vec2 screenPoint) {
  GameObject* hit = raycast(world, screenPoint);
  // The hit is often a label or picture inside the button, hence the climb. A disabled button is
  // passed over, but one that is merely not interactable is still returned.
  for (Transform* t = hit ? hit->transform() : nullptr; t; t = t->parent())
    if (auto* b = t->gameObject()->GetComponent<Button>(); b && b->isActiveAndEnabled()) return b;
  return nullptr;
}

Selectable* selectableOf(GameObject* go) {
  // Unlike buttonAt this takes any kind of Selectable, toggles included. The cast runs over all
  // components, so one waiting to be destroyed does not hide another on the same object.
  for (Transform* t = go ? go->transform() : nullptr; t; t = t->parent())
    for (const auto& c : t->gameObject()->components())
      if (auto* s = dynamic_cast<Selectable*>(c.get()); s && !s->destroyRequested() && s->isActiveAndEnabled()) return s;
  return nullptr;
}

bool click(World& world, glm::vec2 screenPoint) {
  Selectable* s = selectableOf(raycast(world, screenPoint));
  // False covers no hit, no selectable and a refused press. A selectable that is not interactable
  // ends the search, so the click does not pass on to one above it.
  return s && s->Press();
}

}  // namespace ui

void registerUiTypes() {
  static bool done = false;
  if (done) return;
  // Set before the work, so a further call returns at once, even one made during registration.
  done = true;
  registerCoreTypes();
  TypeRegistry& r = registry();
  r.add<Texture>("Texture2D");
  r.add<Sprite>("Sprite");
  r.add<ClickEvent>("ClickEvent");
  r.add<Canvas>("Canvas");
  r.add<RectTransform>("RectTransform");
  // Base classes are added ahead of those that name them in bind: Graphic before Image and Text,
  // Selectable before Button and, through registerToggleTypes, Toggle.
  r.add<Graphic>("Graphic");
  r.add<Image>("Image");
  r.add<Text>("Text");
  r.add<Selectable>("Selectable");
  r.add<Button>("Button");
  r.add<RectMask2D>("RectMask2D");
  r.add<Outline>("Outline");
  registerToggleTypes();
  registerLayoutTypes();
  // The same codes 0 to 8 that LayoutGroup::childAlignment uses, in reading order: code / 3 is the
  // row and code % 3 the column, so 5 is row 1, column 2, MiddleRight. Renumbering would change
  // what saved alignments mean.
  r.addEnum("TextAnchor", {{"UpperLeft", 0}, {"UpperCenter", 1}, {"UpperRight", 2}, {"MiddleLeft", 3}, {"MiddleCenter", 4},
                           {"MiddleRight", 5}, {"LowerLeft", 6}, {"LowerCenter", 7}, {"LowerRight", 8}});
  r.addEnum("HorizontalWrapMode", {{"Wrap", 0}, {"Overflow", 1}});
  r.addEnum("VerticalWrapMode", {{"Truncate", 0}, {"Overflow", 1}});
  r.addEnum("FontStyle", {{"Normal", 0}, {"Bold", 1}});
  r.addEnum("Image.Type", {{"Simple", 0}, {"Sliced", 1}, {"Filled", 3}});
  r.addEnum("RenderMode", {{"ScreenSpaceOverlay", 0}, {"ScreenSpaceCamera", 1}});
}

}  // namespace engine
