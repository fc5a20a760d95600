#include "frame/android_quit.h"

#include "engine/core/input.h"
#include "engine/core/world.h"

namespace frame {

void androidQuit::Update() {
  engine::World& world = engine::World::current();
  // A function whose script VM has closed counts as not set.
  if (engine::Input::GetKeyUp(engine::KeyCode::Escape) && keytime >= kBackKeyInterval && QuitPanel && QuitPanel->alive()) {
    keytime = 0;
    iscreate = true;
    // A copy: the panel callback may replace itself.
    const engine::CallablePtr panel = QuitPanel;
    panel->call({});
  }
  // Game time: while GamePause holds the game, the back key stays quiet.
  keytime += static_cast<float>(world.time().deltaTime);
}

void androidQuit::GamePause() { engine::World::current().time().timeScale = 0; }

void androidQuit::GameStart() { engine::World::current().time().timeScale = 1; }

void androidQuit::APP_Quit() { engine::World::current().quit(); }

void androidQuit::bind(engine::TypeRegistry::Builder<androidQuit>& c) {
  c.base<engine::Behaviour>().script();
  c.field("QuitPanel", &androidQuit::QuitPanel, engine::Script);
  c.field("iscreate", &androidQuit::iscreate);
  c.field("keytime", &androidQuit::keytime);
  c.method("ResetPanel", &androidQuit::ResetPanel);
  c.method("GamePause", &androidQuit::GamePause);
  c.method("GameStart", &androidQuit::GameStart);
  c.method("APP_Quit", &androidQuit::APP_Quit);
}

}  // namespace frame
