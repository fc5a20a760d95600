/*
 * Turns the world's cameras, renderers and UI canvases into one ordered draw list and hands it to
 * the registered outputs once per render phase. FrameDrawer::build() goes through the cameras by
 * depth, each followed by the canvases tied to it, then adds the remaining canvases on top.
 * Canvases are walked recursively, passing rectangle, alpha and clip down to the children.
 * RenderPass keeps one shared state with the hook into the world, the outputs and a reused list,
 * so each build overwrites the one before. The hook stays while an output or an enabled camera
 * needs it.
 */
#include "engine/render/frame_drawer.h"

#include <algorithm>
#include <type_traits>

#include "engine/core/game_object.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_context.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite_library.h"
#include "engine/ui/ui.h"
#include "engine/ui/video.h"

namespace engine {

namespace {

// Screen rectangles grow up from the bottom; target rectangles down from the top.
Rect toTarget(const Rect& r, float screenHeight) { return Rect{r.x, screenHeight - r.y - r.height, r.width, r.height}; }

void fill(DrawList& out, Rect rect, Color color, int clip) {
  DrawCommand& c = out.commands.emplace_back();
  c.kind = DrawCommand::Kind::Fill;
  c.rect = rect;
  c.color = color;
  c.clip = clip;
}

// A screen-aligned quad: `source` of `texture` over the target rectangle `r`.
DrawCommand& uiQuad(DrawList& out, const Texture* texture, Rect source, Rect r, Color color, int clip) {
  return out.addQuad(texture, source,
                     {glm::vec2(r.x, r.y), glm::vec2(r.x + r.width, r.y), glm::vec2(r.x + r.width, r.y + r.height),
                      glm::vec2(r.x, r.y + r.height)},
                     color, clip);
}

// Starts at the parent, so the canvas itself does not count. A canvas below an enabled one is
// drawn by its ancestor's walk, and listing it as a root too would draw it twice.
bool hasCanvasAbove(const GameObject& go) {
  for (const Transform* t = go.transform()->parent(); t; t = t->parent())
    if (const auto* c = t->gameObject()->GetComponent<Canvas>(); c && c->enabled()) return true;
  return false;
}

// Null means the canvas is drawn over everything after the last camera. That includes a camera
// canvas whose camera is missing, disabled or being destroyed, so its UI stays on screen.
const Camera* cameraOf(const Canvas& canvas) {
  if (canvas.renderMode != Canvas::ScreenSpaceCamera) return nullptr;
  const auto* camera = dynamic_cast<const Camera*>(canvas.worldCamera.get());
  return camera && camera->isActiveAndEnabled() && !camera->destroyRequested() ? camera : nullptr;
}

}  // namespace

// Outputs are held as raw pointers, so one must leave the list before it goes away.
FrameOutput::~FrameOutput() { RenderPass::removeOutput(this); }

void FrameDrawer::build(glm::vec2 screen, DrawList& out) {
  screen_ = screen;
  // The target size is rounded to whole pixels, while layout goes on using the exact screen size.
  out.clear(glm::ivec2(glm::round(screen)));
  // Opaque black lies under everything, so areas that no camera clears do not show an earlier
  // frame.
  fill(out, Rect{0, 0, screen.x, screen.y}, Color{0, 0, 0, 1}, -1);

  // Sorted with the enabling order as the last key: std::stable_sort would take a buffer every frame.
  cameras_.clear();
  std::uint32_t n = 0;
  for (const Camera* c : Camera::enabledCameras())
    if (c->isActiveAndEnabled() && !c->destroyRequested()) cameras_.push_back({c, c->depth, n++});
  std::sort(cameras_.begin(), cameras_.end(), [](const Ranked<Camera>& a, const Ranked<Camera>& b) {
    // The sequence number breaks ties: two cameras of depth 0 draw in the order they were enabled.
    return a.key != b.key ? a.key < b.key : a.sequence < b.sequence;
  });
  canvases_.clear();
  n = 0;
  for (const Canvas* c : Canvas::all())
    if (c->isActiveAndEnabled() && !c->destroyRequested() && !hasCanvasAbove(*c->gameObject()))
      canvases_.push_back({c, static_cast<float>(c->sortingOrder), n++});
  std::sort(canvases_.begin(), canvases_.end(), [](const Ranked<Canvas>& a, const Ranked<Canvas>& b) {
    return a.key != b.key ? a.key < b.key : a.sequence < b.sequence;
  });

  for (const Ranked<Camera>& camera : cameras_) {
    drawCamera(*camera.object, out);
    // This uses the same activity tests as the camera list above, so a canvas tied to a camera is
    // drawn here and the others in the last loop.
    for (const Ranked<Canvas>& canvas : canvases_)
      if (cameraOf(*canvas.object) == camera.object) drawCanvas(*canvas.object, out);
  }
  for (const Ranked<Canvas>& canvas : canvases_)
    if (!cameraOf(*canvas.object)) drawCanvas(*canvas.object, out);
}

void FrameDrawer::drawCamera(const Camera& camera, DrawList& out) {
  const Rect pixels = toTarget(camera.pixelRect(), screen_.y);
  // Added first because the background and the camera's renderers share this clip, which keeps
  // them inside its part of the screen.
  const int clip = out.addClip(pixels);
  if (camera.clearFlags == Camera::SolidColor || camera.clearFlags == Camera::Skybox) {
    Color background = camera.backgroundColor;
    // A fill replaces what is there, so a translucent background would leave a see-through hole in
    // the target.
    background.a = 1;
    fill(out, pixels, background, clip);
  }
  const Bounds2D view = camera.viewBounds();
  const auto mask = static_cast<unsigned>(camera.cullingMask);
  items_.clear();
  std::uint32_t sequence = 0;
  // What the camera sees of one kind of drawable; skinned sprites keep sorting orders of their own,
  // but draw among the renderers.
  auto gather = [&](const auto& all) {
    for (const auto* r : all) {
      // Counted before the tests, so gaps are normal; only the relative order matters. Skinned
      // sprites are gathered second and get higher numbers, so on a full tie they draw over plain
      // renderers.
      ++sequence;
      const GameObject* go = r->gameObject();
      if (!go || r->destroyRequested() || !(mask & (1u << (go->layer() & 31)))) continue;
      if (!view.intersects(r->bounds())) continue;
      // Sort keys are copied into the item, so the comparisons below need no lookups.
      Item item{SortingLayers::value(r->sortingLayerName), r->sortingOrder, r->transform()->position().z, sequence, nullptr,
                nullptr};
      if constexpr (std::is_base_of_v<Renderer, std::remove_cvref_t<decltype(*r)>>) item.renderer = r;
      else item.skinned = r;
      items_.push_back(item);
    }
  };
  gather(Renderer::all());
  gather(SkinnedSpriteRenderer::all());
  // Sorting layer decides first, then order within the layer, then distance. Cameras look down +z,
  // so larger z is farther away and draws first: at equal layer and order, z 5 goes behind z 1.
  std::sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
    if (a.layer != b.layer) return a.layer < b.layer;
    if (a.order != b.order) return a.order < b.order;
    if (a.z != b.z) return a.z > b.z;
    return a.sequence < b.sequence;
  });
  RenderContext context(out, camera, screen_, clip);
  for (const Item& item : items_) {
    if (item.renderer) {
      // Must come before draw(), whose quads are placed with this matrix.
      context.setObject(item.renderer->transform()->localToWorldMatrix());
      item.renderer->draw(context);
    } else {
      context.setObject(item.skinned->transform()->localToWorldMatrix());
      item.skinned->draw(context);
    }
  }
}

// Each root canvas starts from the whole screen with full alpha and no clip, even one tied to a
// camera that covers only part of the screen.
void FrameDrawer::drawCanvas(const Canvas& canvas, DrawList& out) {
  visit(*canvas.gameObject(), Rect{0, 0, screen_.x, screen_.y}, 1.0f, -1, out);
}

namespace {

// `rect` is the image's screen rectangle, `target` the same in target pixels.
void emitImage(DrawList& out, const Image& image, const Rect& rect, Rect target, Color color, int clip, float screenHeight) {
  const Sprite* s = image.sprite().get();
  if (!s) {
    // A sprite name that could not be resolved shows the missing-texture pattern; an image with no
    // sprite at all is a plain coloured box.
    if (!image.unresolvedSpriteName().empty()) {
      reportMissingSprite(image.unresolvedSpriteName());
      uiQuad(out, nullptr, Rect{}, target, Color{1, 1, 1, color.a}, clip).placeholder = true;
    } else if (color.a > 0) {
      uiQuad(out, nullptr, Rect{}, target, color, clip);
    }
    return;
  }
  if (color.a <= 0) return;
  // A sliced image whose sprite has no borders falls through to the plain stretched quad.
  if (image.type == Image::Sliced && s->border() != glm::vec4(0.0f)) {
    std::array<SlicePart, 9> parts;
    // Takes the screen rectangle because nineSlice() expects y to grow upwards; each part is then
    // turned into target pixels.
    const int n = nineSlice(s->rect(), s->border(), rect, 1.0f, parts);
    for (int i = 0; i < n; ++i) {
      const SlicePart& p = parts[static_cast<std::size_t>(i)];
      uiQuad(out, s->texture(), p.source, toTarget(p.dest, screenHeight), color, clip);
    }
  } else if (image.type == Image::Filled) {
    const float f = image.fillAmount();
    if (f <= 0) return;
    Rect source = s->rect();
    // Source and target shrink together, so the picture is cut off at the right and not squeezed:
    // at 0.25, a 100 pixel sprite in a 200 pixel box draws 25 source pixels over 50.
    source.width *= f;
    target.width *= f;
    uiQuad(out, s->texture(), source, target, color, clip);
  } else {
    uiQuad(out, s->texture(), s->rect(), target, color, clip);
  }
}

void emitText(DrawList& out, const Text& text, Rect target, Color color, int clip) {
  if (text.text.empty() || color.a <= 0) return;
  DrawCommand& c = out.commands.emplace_back();
  c.kind = DrawCommand::Kind::Text;
  c.rect = target;
  c.color = color;
  c.clip = clip;
  // The run only views the component's string, so the text must not change or go away before the
  // list has been drawn.
  c.text = TextRun{text.text,
                   text.fontSize,
                   text.fontStyle,
                   text.alignment,
                   text.horizontalOverflow == Text::Wrap,
                   text.verticalOverflow == Text::Truncate,
                   text.lineSpacing,
                   text.id().packed()};
}

// No decoder: a dark frame with the clip's name and how far it has played.
void emitVideo(DrawList& out, const VideoDisplay& video, Rect target, Color color, int clip) {
  if (color.a <= 0) return;
  uiQuad(out, nullptr, Rect{}, target, Color{0.06f, 0.06f, 0.09f, color.a}, clip);
  const MediaPlayer* player = video.mediaPlayer.get();
  if (player && player->length > 0) {
    // Clamped so that a time past the end cannot push the bar outside the frame.
    const float played = std::clamp(player->currentTime() / player->length, 0.0f, 1.0f);
    // The bar is 2% of the height but at least 4 pixels: 8 for a height of 400, 4 for 100.
    const float h = std::max(4.0f, target.height * 0.02f);
    uiQuad(out, nullptr, Rect{}, Rect{target.x, target.y + target.height - h, target.width * played, h},
           Color{0.85f, 0.85f, 0.9f, color.a}, clip);
  }
  DrawCommand& c = out.commands.emplace_back();
  c.kind = DrawCommand::Kind::Text;
  c.rect = target;
  c.color = Color{0.85f, 0.85f, 0.9f, color.a};
  c.clip = clip;
  const std::string_view name = player && !player->videoPath.empty() ? std::string_view(player->videoPath) : "video";
  // The font follows the box, 20 pixels for a height of 240, and stops shrinking at 12.
  c.text = TextRun{name, std::max(12, static_cast<int>(target.height / 12)), Text::Normal, Text::MiddleCenter, true, true,
                   1.0f, video.id().packed()};
}

}  // namespace

// Draws an object's own graphics before its children, so children and later siblings appear on
// top. Alpha and clip are passed by value, so what one branch changes does not reach its siblings.
void FrameDrawer::visit(const GameObject& go, const Rect& parent, float alpha, int clip, DrawList& out) {
  // Checking the object's own flag is enough here, since an inactive parent has already ended the
  // walk.
  if (!go.activeSelf()) return;
  Rect rect = parent;
  // A nested canvas starts again from the full screen and ignores its parent's rectangle, but
  // still inherits alpha and clip.
  if (go.GetComponent<Canvas>()) rect = Rect{0, 0, screen_.x, screen_.y};
  else if (const auto* rt = go.GetComponent<RectTransform>()) rect = rt->screenRectIn(parent);
  // Groups multiply: 0.5 inside 0.5 draws at 0.25. At zero the whole branch is skipped.
  if (const auto* group = go.GetComponent<CanvasGroup>(); group && group->enabled()) alpha *= group->alpha;
  if (alpha <= 0) return;

  const Rect target = toTarget(rect, screen_.y);
  // A mask clips this object and everything below it to the overlap of its rectangle and the clip
  // it is in; where nothing is left, nothing below is drawn.
  if (const auto* mask = go.GetComponent<RectMask2D>(); mask && mask->enabled()) {
    const Rect inside = clip < 0 ? Rect{0, 0, screen_.x, screen_.y} : out.clips[static_cast<std::size_t>(clip)];
    // Under a clip of (0, 0, 100, 100), a mask at (50, 50, 100, 100) leaves (50, 50, 50, 50), so a
    // nested mask can only narrow the area.
    clip = out.addClip(intersect(inside, target));
    if (out.clips[static_cast<std::size_t>(clip)].width <= 0 || out.clips[static_cast<std::size_t>(clip)].height <= 0) return;
  }
  const auto* outline = go.GetComponent<Outline>();
  if (outline && !outline->enabled()) outline = nullptr;
  for (const auto& component : go.components()) {
    const auto* g = dynamic_cast<const Graphic*>(component.get());
    if (!g || !g->enabled() || g->destroyRequested()) continue;
    Color color = g->color;
    color.a *= alpha;
    const auto* image = dynamic_cast<const Image*>(g);
    const auto* text = dynamic_cast<const Text*>(g);
    // An outline is four copies of the graphic in its colour, moved diagonally, behind it.
    if (outline && (text || (image && image->sprite()))) {
      Color effect = outline->effectColor;
      // The graphic's alpha already contains the group alpha, so only one of the two is applied;
      // using both would count the groups twice.
      effect.a *= outline->useGraphicAlpha ? color.a : alpha;
      const glm::vec2 d = outline->effectDistance;
      for (const glm::vec2 step : {glm::vec2(d.x, d.y), glm::vec2(d.x, -d.y), glm::vec2(-d.x, d.y), glm::vec2(-d.x, -d.y)}) {
        // Screen offsets grow upwards, target ones downwards.
        const Rect moved{target.x + step.x, target.y - step.y, target.width, target.height};
        // Both forms of the rectangle move together, because sliced images are laid out from the
        // screen one and everything else from the target one.
        const Rect movedScreen{rect.x + step.x, rect.y + step.y, rect.width, rect.height};
        if (image) emitImage(out, *image, movedScreen, moved, effect, clip, screen_.y);
        else emitText(out, *text, moved, effect, clip);
      }
    }
    if (image) emitImage(out, *image, rect, target, color, clip, screen_.y);
    else if (text) emitText(out, *text, target, color, clip);
    else if (const auto* video = dynamic_cast<const VideoDisplay*>(g)) emitVideo(out, *video, target, color, clip);
  }
  const Transform* t = go.transform();
  // Children are placed relative to this object's rectangle and take the narrowed clip and the
  // reduced alpha.
  for (std::size_t i = 0; i < t->childCount(); ++i) visit(*t->GetChild(i)->gameObject(), rect, alpha, clip, out);
}

// ---- the render phase ----

namespace {

// Shared by all outputs. The world pointer only tells which world the hook belongs to, and the two
// vectors and the list keep their storage between frames.
struct PassState {
  World* world = nullptr;
  World::PhaseHook hook;
  std::vector<FrameOutput*> outputs;
  std::vector<FrameOutput*> wanting;
  FrameDrawer drawer;
  DrawList list;
};
// Created on first use, so it is ready whichever camera or output calls first.
PassState& state() {
  static PassState s;
  return s;
}

void runPass(World& world) {
  PassState& s = state();
  // Runs before the outputs are asked, so visibility marks and listeners stay up to date even in
  // frames that nobody draws.
  if (!Camera::enabledCameras().empty()) Camera::renderAll(world);
  s.wanting.clear();
  for (FrameOutput* o : s.outputs)
    if (o->wantsFrame(world)) s.wanting.push_back(o);
  // Building the list is the costly step, so it is skipped when no output wants the frame;
  // otherwise one build serves all that do.
  if (s.wanting.empty()) return;
  s.drawer.build(ui::screenSize(), s.list);
  for (FrameOutput* o : s.wanting) o->drawFrame(s.list, world);
}

}  // namespace

// Cheap to call again for the same world. Another world takes over the single hook, so the pass
// follows the world named last.
void RenderPass::ensure(World& world) {
  PassState& s = state();
  if (s.world == &world) return;
  s.world = &world;
  s.hook = world.onPhase(Phase::Render, [w = &world] { runPass(*w); });
}

void RenderPass::release() {
  PassState& s = state();
  // Callers need not check first: the pass stays while an output is registered or a camera is
  // enabled. A camera must therefore leave the enabled list before calling this.
  if (!s.outputs.empty() || !Camera::enabledCameras().empty()) return;
  s.hook.reset();
  // Worlds are told apart by address, so a stale pointer could make ensure() take a new world at
  // the same address for the old one and skip its hook.
  s.world = nullptr;
}

void RenderPass::addOutput(World& world, FrameOutput* output) {
  PassState& s = state();
  // Adding an output twice keeps one entry, so it gets each frame once.
  if (std::find(s.outputs.begin(), s.outputs.end(), output) == s.outputs.end()) s.outputs.push_back(output);
  ensure(world);
}

void RenderPass::removeOutput(FrameOutput* output) {
  PassState& s = state();
  std::erase(s.outputs, output);
  // Also dropped from this frame's list, so no pointer to it stays behind.
  std::erase(s.wanting, output);
  if (s.outputs.empty()) release();
}

// Builds outside the render phase, without the visibility pass or asking the outputs. The
// reference is to the shared list, which the next build overwrites.
const DrawList& RenderPass::buildNow() {
  PassState& s = state();
  s.drawer.build(ui::screenSize(), s.list);
  return s.list;
}

}  // namespace engine
