// Drawing frames headless, against SDL's own software renderer drawing the same quads directly (the
// floor: no scene, no sorting, no layout, every texture and glyph image made beforehand):
// - 2 000 alpha-blended 64 x 64 sprites and a 100-item table view at 1080 x 1920;
// - 200 labels that do not change, against blitting their glyph images at known places;
// and the window's frames per second on the demo scenes, on a virtual display.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/compare.h"
#include "bench/support/count_allocations.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/display/frame_renderer.h"
#include "engine/display/pixel_target.h"
#include "engine/media_types.h"
#include "engine/render/camera.h"
#include "engine/render/frame_drawer.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "tests/support/virtual_display.h"
#include "ui/table_view_types.h"
#include "ui/ui_table_view.h"
#include "ui/ui_table_view_cell.h"

namespace {

// SDL's own allocations, counted beside operator new's (SDL allocates with its own functions).
std::atomic<long> sdlAllocations{0};
// These four replace SDL's allocator as a set: blocks from the first three come from the C heap,
// so countedFree can release them all. A realloc counts as one allocation even when the block
// stays in place, and frees are not counted.
void* countedMalloc(size_t n) { ++sdlAllocations; return std::malloc(n); }
void* countedCalloc(size_t n, size_t size) { ++sdlAllocations; return std::calloc(n, size); }
void* countedRealloc(void* p, size_t n) { ++sdlAllocations; return std::realloc(p, n); }
void countedFree(void* p) { std::free(p); }

// Draws each frame of the world into a pixel buffer, as the window does before it shows it.
class DrawOnly : public engine::FrameOutput {
 public:
  // Declared before the renderer, which is constructed from it; members are built in declaration
  // order and destroyed in reverse.
  engine::PixelTarget target{glm::ivec2(1080, 1920)};
  engine::FrameRenderer renderer{target};
  engine::DrawList last;
  // While false, drawFrame skips the copy into `last`, so timed frames do not pay for it. replayOf
  // turns it on for a single step.
  bool keep = false;
  bool wantsFrame(engine::World&) override { return true; }
  void drawFrame(const engine::DrawList& frame, engine::World&) override {
    renderer.draw(frame);
    if (keep) last = frame;
  }
};

// A soft disc of one of four colours: 64 x 64 with alpha falling off at the rim.
std::shared_ptr<engine::Texture> discs() {
  std::vector<std::uint8_t> px;
  // Rows are the outer loop because the bytes are appended in order: each row of 256 pixels
  // crosses all four discs before the next row starts.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 256; ++x) {
      const float dx = static_cast<float>(x % 64) - 31.5f, dy = static_cast<float>(y) - 31.5f;
      // The rim fades over the last 3 pixels. At distance 29.5 the ratio is 0.5, giving alpha
      // 0.425 and a stored 108; from 31 outwards it is 0. The centre clamps to 1 and stores 216,
      // so no pixel is fully opaque and the sprites must be blended.
      const float a = std::clamp((31.0f - std::sqrt(dx * dx + dy * dy)) / 3.0f, 0.0f, 1.0f) * 0.85f;
      const int k = x / 64;
      px.insert(px.end(), {std::uint8_t(k == 0 ? 240 : 60), std::uint8_t(k == 1 ? 240 : 90), std::uint8_t(k == 2 ? 240 : 120),
                           std::uint8_t(a * 255)});
    }
  return engine::Texture::create("discs", 256, 64, std::move(px));
}

// The output is handed to the world as a raw pointer while this struct owns it. Holding it by
// unique_ptr keeps that address valid when the Scene is returned by value.
struct Scene {
  std::unique_ptr<engine::World> world;
  std::unique_ptr<DrawOnly> output;
  std::vector<std::shared_ptr<engine::Sprite>> sprites;
};

engine::GameObject* rect(const char* name, engine::GameObject* parent, glm::vec2 size) {
  engine::GameObject* go = engine::GameObject::create(name, parent);
  go->AddComponent<engine::RectTransform>()->sizeDelta = size;
  return go;
}

// `sprites` sprites over the screen (sorted by four orders) and, with `table`, a table view of 100
// items filling most of the screen, each cell an image and a label.
Scene makeScene(int sprites, bool table, int labels) {
  // Registration comes before any component is added, and the world is made before any object,
  // since GameObject::create is given no world.
  engine::registerMediaTypes();
  ui::registerTableViewTypes();
  engine::ui::setScreenSize({1080, 1920});
  Scene s;
  s.world = std::make_unique<engine::World>(std::make_unique<engine::FixedClock>(1.0 / 60));
  // 100 pixels per unit: a 64-pixel sprite at 100 pixels per unit is 64 pixels on the screen.
  auto* cam = engine::GameObject::create("Camera")->AddComponent<engine::Camera>();
  // Half the height of the view in units: 2 * 9.6 units over 1920 pixels gives 100 pixels per
  // unit.
  cam->orthographicSize = 9.6f;
  auto texture = discs();
  for (int k = 0; k < 4; ++k)
    s.sprites.push_back(engine::Sprite::create("disc", texture, {64.0f * static_cast<float>(k), 0, 64, 64}));
  // A fixed seed makes every call build the same scene, so a benchmark and its SDL floor draw
  // identical sprites. Unsigned arithmetic wraps by definition, and the shift drops the low bits,
  // which repeat soonest in this kind of generator.
  unsigned seed = 7;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int i = 0; i < sprites; ++i) {
    engine::GameObject* go = engine::GameObject::create("Sprite");
    // x falls in -5.08 to 5.07 and y in -9.28 to 9.27. With half a sprite (0.32) added, the edges
    // stay within the 5.4 by 9.6 half-extents of the view, so no sprite is clipped. Braces
    // evaluate left to right, which fixes which random number goes to x.
    go->transform()->setPosition({static_cast<float>(next() % 1016) / 100.0f - 5.08f, static_cast<float>(next() % 1856) / 100.0f - 9.28f, 0});
    auto* r = go->AddComponent<engine::SpriteRenderer>();
    r->setSprite(s.sprites[static_cast<std::size_t>(i) % 4]);
    r->sortingOrder = static_cast<int>(next() % 4);
  }
  engine::GameObject* canvas = engine::GameObject::create("Canvas");
  canvas->AddComponent<engine::Canvas>();
  canvas->AddComponent<engine::RectTransform>();
  if (table) {
    engine::GameObject* view = rect("View", canvas, {1000, 1800});
    view->AddComponent<engine::Image>()->color = {0.1f, 0.1f, 0.15f, 0.6f};
    // The view stays inactive while the template cell, the table and its 100 items are put in
    // place, and is switched on only when the table has everything it needs.
    view->SetActive(false);
    engine::GameObject* cell = rect("Cell", view, {980, 110});
    cell->AddComponent<engine::Image>()->color = {0.3f, 0.4f, 0.6f, 0.9f};
    engine::GameObject* label = rect("Label", cell, {900, 60});
    auto* text = label->AddComponent<engine::Text>();
    text->text = "A cell of the table view";
    text->fontSize = 36;
    text->alignment = engine::Text::MiddleLeft;
    // The cell built above serves as the template: the table receives it through m_CellList, under
    // the identifier "cell".
    auto* cellTemplate = cell->AddComponent<ui::UITableViewCell>();
    cellTemplate->identifier = "cell";
    auto* t = view->AddComponent<ui::UITableView>();
    t->m_CellList = {cellTemplate};
    for (int i = 0; i < 100; ++i) t->AddData(engine::Value(i));
    view->SetActive(true);
  }
  for (int i = 0; i < labels; ++i) {
    engine::GameObject* go = rect("Label", canvas, {260, 38});
    auto* rt = go->GetComponent<engine::RectTransform>();
    rt->anchorMin = rt->anchorMax = {0, 1};
    // Four columns, filled row by row from the top left corner. Label 5 is in column 1, row 1, at
    // (410, -68); label 199 is in row 49, at y = -1892, still inside the 1920-pixel height.
    rt->anchoredPosition = {140.0f + 270.0f * static_cast<float>(i % 4), -30.0f - 38.0f * static_cast<float>(i / 4)};
    auto* text = go->AddComponent<engine::Text>();
    // The index makes every text different, so no two labels can share one whole-text image. Label
    // 5 reads "Label 5: 1185 points".
    text->text = "Label " + std::to_string(i) + ": " + std::to_string(1000 + 37 * i) + " points";
    text->fontSize = 22;
  }
  s.output = std::make_unique<DrawOnly>();
  // Attached before the warm-up steps, so those frames are really drawn and fill the renderer's
  // caches.
  engine::RenderPass::addOutput(*s.world, s.output.get());
  for (int i = 0; i < 10; ++i) s.world->step();  // layout, cells, glyphs and textures made
  return s;
}

// The same frame as SDL calls made beforehand: the floor a renderer of this scene cannot go below.
struct Replay {
  // One SDL draw. The texture is borrowed from the scene's renderer, so a Replay must not be used
  // after its Scene is gone.
  struct Call {
    SDL_Texture* texture;  // null: a fill
    SDL_Rect source;
    SDL_Rect dest;
    SDL_Color color;
    bool blend;
  };
  std::vector<Call> calls;
};

SDL_Color color(const engine::Color& c) {
  // Clamping comes before the cast, since a value above 1 would otherwise not fit in eight bits.
  // 0.6 becomes 153.
  auto u = [](float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
  return {u(c.r), u(c.g), u(c.b), u(c.a)};
}

// Rounds both edges and takes the size from their difference, so rectangles that touch still touch
// after rounding. With x = 0.4 and width = 10.3 the edges are 0 and 11, giving a width of 11,
// where rounding the width alone would give 10.
SDL_Rect pixels(const engine::Rect& r) {
  const int x = static_cast<int>(std::lround(r.x)), y = static_cast<int>(std::lround(r.y));
  return {x, y, static_cast<int>(std::lround(r.x + r.width)) - x, static_cast<int>(std::lround(r.y + r.height)) - y};
}

// Steps the world once with `keep` on to capture a frame's draw list, then resolves each command
// to textures and integer rectangles, so that none of this work is left for drawReplay.
Replay replayOf(Scene& s) {
  s.output->keep = true;
  s.world->step();
  s.output->keep = false;
  Replay r;
  engine::FrameRenderer& fr = s.output->renderer;
  for (const engine::DrawCommand& c : s.output->last.commands) {
    if (c.kind == engine::DrawCommand::Kind::Fill) {
      r.calls.push_back({nullptr, {}, pixels(c.rect), color(c.color), false});
    } else if (c.kind == engine::DrawCommand::Kind::Quad) {
      SDL_Texture* t = c.texture ? fr.textures().get(*c.texture) : nullptr;
      const SDL_Color col = color(c.color);
      // An untextured quad counts as opaque, so only its colour's alpha decides whether it blends.
      // A textured one is copied without blending only if both texture and colour are opaque.
      const bool opaque = c.texture ? fr.textures().opaque(*c.texture) : true;
      r.calls.push_back({t,
                         {static_cast<int>(c.source.x), static_cast<int>(c.source.y), static_cast<int>(c.source.width),
                          static_cast<int>(c.source.height)},
                         pixels(engine::cornersBounds(c.corners)),
                         col,
                         !(opaque && col.a == 255)});
    } else {
      // Every remaining kind is taken as text. Its layout gives glyph positions relative to the
      // rectangle's corner, and each glyph becomes a call of its own, always blended.
      const int x = static_cast<int>(std::lround(c.rect.x)), y = static_cast<int>(std::lround(c.rect.y));
      for (const auto& g : fr.text().layout(c.text, {c.rect.width, c.rect.height}))
        r.calls.push_back({g.glyph->texture,
                           {0, 0, g.glyph->width, g.glyph->height},
                           {x + static_cast<int>(g.x), y + static_cast<int>(g.y), g.glyph->width, g.glyph->height},
                           color(c.color),
                           true});
    }
  }
  return r;
}

// Issues the calls in list order, which is also the painting order.
void drawReplay(SDL_Renderer* renderer, const Replay& replay) {
  for (const Replay::Call& c : replay.calls) {
    if (!c.texture) {
      SDL_SetRenderDrawBlendMode(renderer, c.blend && c.color.a != 255 ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
      SDL_SetRenderDrawColor(renderer, c.color.r, c.color.g, c.color.b, c.color.a);
      SDL_RenderFillRect(renderer, &c.dest);
      continue;
    }
    // Colour, alpha and blend mode stay with an SDL texture between draws, and several calls can
    // share a texture, so all three are set again for each copy.
    SDL_SetTextureColorMod(c.texture, c.color.r, c.color.g, c.color.b);
    SDL_SetTextureAlphaMod(c.texture, c.color.a);
    SDL_SetTextureBlendMode(c.texture, c.blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SDL_RenderCopy(renderer, c.texture, &c.source, &c.dest);
  }
  // SDL may queue draw commands; flushing makes the drawing itself happen inside the timed
  // iteration.
  SDL_RenderFlush(renderer);
}

void BM_FrameSpritesAndTableView(benchmark::State& state) {
  Scene s = makeScene(2000, true, 0);
  for (auto _ : state) s.world->step();
}

void BM_SdlSpritesAndTableViewQuads(benchmark::State& state) {
  // Must take the same arguments as BM_FrameSpritesAndTableView, or the ratio would compare
  // different scenes.
  Scene s = makeScene(2000, true, 0);
  const Replay replay = replayOf(s);
  state.counters["quads"] = static_cast<double>(replay.calls.size());
  for (auto _ : state) drawReplay(s.output->target.renderer(), replay);
}

void BM_Frame200Labels(benchmark::State& state) {
  Scene s = makeScene(0, false, 200);
  for (auto _ : state) s.world->step();
}

void BM_SdlCachedGlyphsOf200Labels(benchmark::State& state) {
  Scene s = makeScene(0, false, 200);
  const Replay replay = replayOf(s);
  state.counters["glyphs"] = static_cast<double>(replay.calls.size());
  for (auto _ : state) drawReplay(s.output->target.renderer(), replay);
}

// main refers to these benchmarks by name in its comparisons, so a rename has to be made in both
// places.
BENCHMARK(BM_FrameSpritesAndTableView)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdlSpritesAndTableViewQuads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame200Labels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdlCachedGlyphsOf200Labels)->Unit(benchmark::kMillisecond);

void reportAllocations() {
  struct Case {
    const char* name;
    int sprites;
    bool table;
    int labels;
  };
  for (const Case& c : {Case{"render_sprites_table_view_allocations", 2000, true, 0}, Case{"render_labels_allocations", 0, false, 200}}) {
    Scene s = makeScene(c.sprites, c.table, c.labels);
    // Untimed frames on top of makeScene's ten, so that buffers and caches reach their working
    // size before the baselines are read.
    for (int i = 0; i < 200; ++i) s.world->step();
    const long frames = 200;
    const long news = bench_support::allocations();
    const long sdl = sdlAllocations.load();
    for (long i = 0; i < frames; ++i) s.world->step();
    // The goal is exactly zero: a single allocation in the 200 frames gives 0.0050 and is reported
    // as missed.
    const double perFrame = static_cast<double>(bench_support::allocations() - news) / static_cast<double>(frames);
    const double sdlPerFrame = static_cast<double>(sdlAllocations.load() - sdl) / static_cast<double>(frames);
    std::printf("%s: per frame = %.4f by operator new, %.4f by SDL (goal == 0)%s\n", c.name, perFrame, sdlPerFrame,
                perFrame == 0 && sdlPerFrame == 0 ? "" : "  MISSED");
  }
}

// The demo in a window on a virtual display: the player's own count of frames shown per second.
void reportWindowFrameRate() {
  namespace fs = std::filesystem;
  const fs::path source = LUAHOST_SOURCE_DIR;
  // The process id keeps simultaneous runs apart. The demo is copied here because the setup writes
  // art and packages into the content directory, and the source tree must stay unchanged.
  const fs::path work = fs::temp_directory_path() / ("luahost-bench-window-" + std::to_string(getpid()));
  fs::remove_all(work);
  fs::create_directories(work);
  fs::copy(source / "content/demo", work / "content", fs::copy_options::recursive);
  const std::string exe = LUAHOST_EXE, content = (work / "content").string();
  // The steps are chained with &&, so the first failure stops the rest and gives a non-zero
  // status. The art is drawn first, then the two packages are built, then the manifest.
  const std::string setup = "/usr/bin/python3 '" + (source / "content/demo/art/draw_art.py").string() + "' '" + content +
                            "' && mkdir -p '" + content + "/activity' && '" + exe + "' assets build '" + content +
                            "/packages/common' '" + content + "/commonpanel' >/dev/null && '" + exe + "' assets build '" +
                            content + "/packages/uidemo' '" + content + "/activity/uidemopanel' >/dev/null && '" + exe +
                            "' assets manifest '" + content + "/packages/manifest.json' '" + content + "/activity/Android' >/dev/null";
  if (std::system(setup.c_str()) != 0) {
    std::printf("window_fps: the demo's art or packages could not be made  MISSED\n");
    return;
  }
  for (const char* size : {"540x960", "1080x1920"}) {
    const std::string s = size;
    // "540x960" splits at the x into 540 and 960.
    const int w = std::stoi(s.substr(0, s.find('x'))), h = std::stoi(s.substr(s.find('x') + 1));
    try {
      // One display serves both runs of a size. An exception here is caught below, so one size
      // failing does not stop the other.
      testing_support::VirtualDisplay display(w, h);
      // Paced at the demo's frame rate, and free-running on a fixed clock (how fast it could go).
      for (const bool paced : {true, false}) {
        const fs::path out = work / "out.txt";
        // 300 frames: the loading screen, the panel from the package, then the board.
        const std::string run = "DISPLAY=" + display.name() + " '" + exe + "' run --content '" + content + "' --data '" +
                                (work / ("data-" + s)).string() + "' --network none --window " + s + " --frames 300" +
                                (paced ? "" : " --fixed-dt 0.0333") + " >'" + out.string() + "' 2>/dev/null";
        const int status = std::system(run.c_str());
        std::ifstream in(out);
        std::stringstream text;
        text << in.rdbuf();
        const std::string all = text.str();
        // The number follows "frames, ", which is 8 characters long, so parsing starts at + 8. If
        // the player printed no such text, the rate is 0 and the paced run counts as missed.
        const std::size_t at = all.find("frames, ");
        const double fps = at == std::string::npos ? 0.0 : std::atof(all.c_str() + at + 8);
        // Only the paced run has a goal, and it passes from 29, leaving one frame per second of
        // tolerance below the target.
        if (paced)
          std::printf("window_fps_demo_%s: %.1f frames per second shown (target 30, the demo's frame rate)%s\n", size, fps,
                      status == 0 && fps >= 29 ? "" : "  MISSED");
        else
          std::printf("window_fps_demo_%s_unpaced: %.1f frames per second shown without pacing\n", size, fps);
      }
    } catch (const std::exception& e) {
      std::printf("window_fps_demo_%s: no virtual display (%s)  MISSED\n", size, e.what());
    }
  }
  fs::remove_all(work);
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before anything makes SDL allocate: a block obtained from the earlier functions
  // would otherwise be released through countedFree.
  SDL_SetMemoryFunctions(countedMalloc, countedCalloc, countedRealloc, countedFree);
  bench::compare("render_2000_sprites_and_table_view_vs_sdl_quads", "BM_FrameSpritesAndTableView",
                 "BM_SdlSpritesAndTableViewQuads", "<=", 1.5);
  bench::compare("render_200_unchanged_labels_vs_cached_glyphs", "BM_Frame200Labels", "BM_SdlCachedGlyphsOf200Labels",
                 "<=", 2.0);
  // The exit status comes from the timed comparisons alone; the two reports that follow only print
  // their results.
  const int status = bench::runWithComparisons(argc, argv);
  reportAllocations();
  reportWindowFrameRate();
  return status;
}
