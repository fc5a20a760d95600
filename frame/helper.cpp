/*
 * Keeps one module object with its runner for the current world and builds the rest of Helper on
 * it. sparkObject finds, makes or replaces both and records them in a single process-wide state.
 * Starting a routine and asking for the data or assets path go through it, so they can create the
 * object; stopping a routine only reads the state. The runner passes engine events on to the hook
 * lists as long as it is the recorded one.
 */
#include "frame/helper.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/content/builtin_resources.h"
#include "engine/content/scene_loader.h"
#include "engine/core/input.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/world.h"
#include "frame/frame_types.h"

namespace frame {

namespace {

struct ModuleState {
  engine::Ref<engine::GameObject> object;
  engine::Ref<Helper::Behaviour> behaviour;
  // The persistent data folder whose module folders exist already.
  std::string foldersMadeFor;
  // True while the module object is being made: a template component that asks for it in its Awake
  // gets nothing rather than a second module object.
  bool making = false;
};

ModuleState& module() {
  static ModuleState state;
  return state;
}

// An object whose destruction has been requested but not yet carried out already counts as gone.
bool usable(const engine::GameObject* go) { return go && !go->destroyRequested(); }

// Worlds may nest (a tool running a world inside another): a module object belongs to one of them.
bool inWorld(const engine::GameObject* go, engine::World& world) {
  for (engine::Scene* scene : world.scenes())
    if (go->scene() == scene) return true;
  return false;
}

// The first match in scene order wins. A child object of that name, or an inactive root, is passed
// over.
engine::GameObject* findExisting(engine::World& world) {
  for (engine::Scene* scene : world.scenes())
    for (engine::GameObject* root : scene->rootObjects())
      if (root->name() == kModuleObjectName && root->activeInHierarchy() && usable(root)) return root;
  return nullptr;
}

// The template is the built-in resource of the module object's name (Resources/__SPARK__.json); one
// that cannot be read is logged by the resources and reads as absent.
engine::GameObject* fromTemplate() {
  const engine::GameObject* prefab = engine::BuiltinResources::Load<engine::GameObject>(kModuleObjectName);
  if (!prefab) return nullptr;
  try {
    // A failure while instantiating turns into null, which makes the caller fall back to an empty
    // object.
    return engine::Instantiate(prefab);
  } catch (const std::exception& e) {
    engine::log::error("Helper: cannot build the module object from its template, making an empty one: {}", e.what());
    return nullptr;
  }
}

// Tries three sources in turn: an object already in the world, the template, then a new empty
// object.
engine::GameObject* makeModuleObject(engine::World& world) {
  engine::GameObject* go = findExisting(world);
  if (!go) go = fromTemplate();
  if (!go) go = engine::GameObject::create(std::string(kModuleObjectName));
  // Set whatever the source, because findExisting recognises the module object by this name.
  go->setName(std::string(kModuleObjectName));
  // The runners on it must run whatever the template says.
  if (!go->activeSelf()) go->SetActive(true);
  engine::DontDestroyOnLoad(go);
  return go;
}

void makeFolders(ModuleState& m, const engine::Platform& platform) {
  const std::string& base = platform.dataFolder;
  // sparkObject calls this each time, so the base folder is remembered and the disk is touched
  // only when it changes.
  if (base.empty() || m.foldersMadeFor == base) return;
  for (const char* sub : {"/data", "/assets"}) {
    std::error_code ec;
    std::filesystem::create_directories(base + sub, ec);
    if (ec) engine::log::warn("Helper: cannot make the folder {}{}: {}", base, sub, ec.message());
  }
  // Recorded even if a folder could not be made, so the warning is not repeated on each call for
  // the same base.
  m.foldersMadeFor = base;
}

}  // namespace

engine::GameObject* Helper::sparkObject() {
  engine::World* world = engine::World::currentOrNull();
  ModuleState& m = module();
  if (!world || m.making) return nullptr;
  engine::GameObject* go = m.object.get();
  // Replaces an object that is gone or belongs to another world. If a tool runs an inner world,
  // the outer object fails the second test and the inner world gets its own; back in the outer
  // world, findExisting can pick up the first one again.
  if (!usable(go) || !inWorld(go, *world)) {
    // The runner's class has to be registered before the component is looked for or added below.
    registerFrameTypes();
    m.making = true;
    go = makeModuleObject(*world);
    m.making = false;
    m.object = go;
    // Forgets the old object's runner, so the block below takes one from the new object.
    m.behaviour = nullptr;
  }
  Behaviour* runner = m.behaviour.get();
  if (!runner || runner->destroyRequested()) {
    // A template or adopted object may already carry a runner; using it avoids a second one.
    runner = go->GetComponent<Behaviour>();
    if (!runner) runner = go->AddComponent<Behaviour>();
    m.behaviour = runner;
  }
  makeFolders(m, world->platform());
  return go;
}

Helper::Behaviour* Helper::sparkBehaviour() {
  if (!sparkObject()) return nullptr;
  return module().behaviour.get();
}

engine::RoutineId Helper::StartRoutine(engine::Routine routine) {
  Behaviour* runner = sparkBehaviour();
  if (!runner) return 0;
  engine::Routines& routines = engine::World::current().routines();
  // Drops the ids of finished routines on each start, so the list does not grow without end.
  std::erase_if(runner->routines_, [&routines](engine::RoutineId id) { return !routines.running(id); });
  // The runner is passed as the owner, which is what StopAllRoutines later stops by.
  const engine::RoutineId id = routines.start(std::move(routine), engine::Ref<engine::Object>(runner));
  // A routine can be over by the time start returns, and then there is nothing to remember.
  if (id != 0 && routines.running(id)) runner->routines_.push_back(id);
  return id;
}

void Helper::StopRoutine(engine::RoutineId id) {
  // Reads the state directly instead of calling sparkBehaviour, so stopping does not create a
  // module object.
  Behaviour* runner = module().behaviour.get();
  engine::World* world = engine::World::currentOrNull();
  if (!runner || !world || id == 0) return;
  auto it = std::find(runner->routines_.begin(), runner->routines_.end(), id);
  if (it == runner->routines_.end()) return;
  // Erased before the stop, while the iterator is still valid whatever stopping the routine may
  // run.
  runner->routines_.erase(it);
  world->routines().stop(id);
}

void Helper::StopAllRoutines() {
  Behaviour* runner = module().behaviour.get();
  engine::World* world = engine::World::currentOrNull();
  if (!runner || !world) return;
  runner->routines_.clear();
  // Stops by owner, so it does not depend on the list of ids just cleared.
  world->routines().stopOwnedBy(runner->id());
}

std::string Helper::persistentDataPath() {
  engine::World* world = engine::World::currentOrNull();
  return world ? world->platform().dataFolder : std::string();
}

std::string Helper::dataPath() {
  // Called for its side effect of making the folders; the returned object is not needed.
  sparkObject();
  const std::string base = persistentDataPath();
  // An empty base stays empty instead of becoming "/data" at the root; "/app" gives "/app/data".
  return base.empty() ? base : base + "/data";
}

std::string Helper::assetsPath() {
  sparkObject();
  const std::string base = persistentDataPath();
  return base.empty() ? base : base + "/assets";
}

// Only puts the name together: neither the module object nor a folder is made, and the result is
// empty without a content folder.
std::string Helper::staticAssetsPath() {
  engine::World* world = engine::World::currentOrNull();
  if (!world || world->platform().contentFolder.empty()) return {};
  return world->platform().contentFolder + "/StaticAssets";
}

// ---- the module's runner ----

bool Helper::Behaviour::current() const { return module().behaviour.get() == this; }

void Helper::Behaviour::Update() {
  if (!current()) return;
  // Tests the release of the key, so holding it down does not call the hooks frame after frame.
  if (engine::Input::GetKeyUp(engine::KeyCode::Escape) && !onBackButtonPressed.empty()) onBackButtonPressed(true);
}

void Helper::Behaviour::OnApplicationPause(bool paused) {
  // A runner that sparkObject has since replaced fails this test, so one pause is not reported
  // twice.
  if (current()) onAppPause(paused);
}

void Helper::Behaviour::OnApplicationFocus(bool focused) {
  if (current()) onAppFocus(focused);
}

void Helper::Behaviour::OnApplicationQuit() {
  if (current()) onAppQuit();
}

void Helper::Behaviour::bind(engine::TypeRegistry::Builder<Behaviour>& c) { c.base<engine::Behaviour>(); }

}  // namespace frame
