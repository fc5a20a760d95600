// A story test: the town's test world (a quarter-second clock, the frame's facade, a real script host)
// with the story's classes registered, plus helpers that build small scenes.
#pragma once

#include <string>

#include "engine/core/game_object.h"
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
};

}  // namespace story_test
