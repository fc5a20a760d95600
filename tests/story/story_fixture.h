// A story test: the town's test world (a quarter-second clock, the frame's facade, a real script host)
// with the story's classes registered, plus helpers that build small scenes.
#pragma once

#include <string>

#include <fmt/format.h>

#include "engine/animation/timeline.h"
#include "engine/content/scene_loader.h"
#include "engine/core/game_object.h"
#include "story/plot_timeline.h"
#include "story/eff_time_line_manager.h"
#include "story/story_types.h"
#include "tests/town/town_fixture.h"

namespace story_test {

struct StoryTest : town_test::TownTest {
  StoryTest() {
    story::registerStoryTypes();
    story::EffTimeLineManager::ResetAll();
  }
  ~StoryTest() override { story::EffTimeLineManager::ResetAll(); }

  // An object at `parent` (the scene root for null), optionally inactive.
  static engine::GameObject* make(const std::string& name, engine::GameObject* parent = nullptr, bool active = true) {
    engine::GameObject* go = engine::GameObject::create(name, parent);
    if (!active) go->SetActive(false);
    return go;
  }
  // A path of the object from its root, "Root/Child/Leaf"; "none" for no object.
  static std::string pathOf(const engine::GameObject* go) {
    if (!go) return "none";
    std::string out = go->name();
    for (engine::Transform* t = go->transform()->parent(); t; t = t->parent()) out = t->gameObject()->name() + "/" + out;
    return out;
  }

  // A clip of a timeline file: its class, place and settings (a JSON object body); plot clips name the
  // plot's player through the exposed name "pd".
  static std::string clipAt(const std::string& type, double start, double duration, const std::string& settings = "") {
    return fmt::format(R"({{"start": {}, "duration": {}, "type": "{}", "settings": {{"_erPD": "pd"{}{}}}}})", start, duration,
                       type, settings.empty() ? "" : ", ", settings);
  }
  static std::string track(const std::string& stream, const std::string& clips, const std::string& kind = "clips") {
    return fmt::format(R"({{"stream": "{}", "kind": "{}", "clips": [{}]}})", stream, kind, clips);
  }
  // Writes the timeline "Plots/<name>" and makes a plot from a template: the root `name` with its
  // timeline player (the exposed name "pd" is the root) and a PlotTimeline with `fields` (a JSON
  // object body), and `children` (a JSON array of objects) as its slots.
  engine::GameObject* plotObject(const std::string& name, const std::string& tracks, const std::string& fields,
                                 const std::string& children = "[]", const std::string& extraComponents = "") {
    // Each plot its own file: a loaded timeline stays what it was while the test runs.
    const std::string timeline = fmt::format("{}_{}", name, ++plots_);
    content.write("Resources/Plots/" + timeline + ".timeline", R"({"tracks": [)" + tracks + "]}");
    const std::string text = fmt::format(
        R"({{"name": "{0}", "components": [
             {{"type": "TimelinePlayer", "fields": {{"timelineName": "Plots/{4}", "referenceNames": ["pd"],
                                                    "referenceObjects": [{{"ref": "{0}"}}]}}}},
             {{"type": "PlotTimeline", "fields": {{{1}}}}}{3}],
             "children": {2}}})",
        name, fields, children, extraComponents.empty() ? "" : ", " + extraComponents, timeline);
    return engine::SceneLoader(content.path()).instantiateFromText(text, name + ".json");
  }
  story::PlotTimeline* plot(const std::string& name, const std::string& tracks, const std::string& fields,
                            const std::string& children = "[]") {
    return plotObject(name, tracks, fields, children)->GetComponent<story::PlotTimeline>();
  }
  int plots_ = 0;
  // Steps frames until the player's time reaches `t` (at most 200 frames).
  void untilTime(engine::TimelinePlayer* pd, double t) {
    for (int i = 0; i < 200 && pd && pd->time() < t; ++i) tw.frames(1);
  }
};

}  // namespace story_test
