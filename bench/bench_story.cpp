// A frame of a playing cutscene: a plot of 40 tracks and 400 clips (dialogues, bubbles, shows, the
// skip button, play-next points, state and binding clips, idle loops and attachments, with the
// scripts' callbacks set), against the same timeline played by a bare timeline player whose clips
// have empty behaviours. Both loop their timeline; a frame once playing must not allocate.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <fmt/format.h>

#include "bench/support/compare.h"
#include "bench/support/count_allocations.h"
#include "engine/animation/animation.h"
#include "engine/animation/animation_clip.h"
#include "engine/animation/timeline.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/host_function.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "story/plot_hang_point.h"
#include "story/plot_timeline.h"
#include "story/story_types.h"
#include "town/random_loop_play.h"
#include "town/role.h"

namespace {

constexpr int Tracks = 40;
constexpr int ClipsPerTrack = 10;
constexpr double Step = 1.0 / 60;

// A clip behaviour that does nothing: what the bare player's graph is made of.
class EmptyClip : public engine::TimelineClipBehaviour {
 public:
  std::string _erPD;
  static void bind(engine::TypeRegistry::Builder<EmptyClip>& c) {
    c.base<engine::TimelineClipBehaviour>();
    c.field("_erPD", &EmptyClip::_erPD, engine::Serialized);
  }
};

// The plot's clip kinds, four tracks each, with their settings.
struct Kind {
  const char* type;
  const char* settings;
};
constexpr Kind Kinds[] = {
    {"DialoguePoint", R"("_DialogueID": "d1", "_donotStop": true)"},
    {"BubblePoint", R"("_BubbleID": "b1")"},
    {"TemporaryShowPoint", R"("_isShow": true, "_temporaryId": 3)"},
    {"HideSkip", ""},
    {"PlayNextPoint", ""},
    {"ResetState", R"("_path": "Town/Lamp", "_state": true, "_beanList": [{"_path": "Town/Sign", "_state": true}])"},
    {"SelfResetState", R"("_path": "Town/Lamp", "_state": true)"},
    {"ClearGenericBinding", R"("_key": ["Door"])"},
    {"PlayAnimLoop", R"("anim": ["idle"], "player": "Ann")"},
    {"ParentPointExtra", R"("_object": "Cup", "_target": "Ann", "_parent": "hand")"},
};

// 40 tracks of 10 clips: a clip every second for half a second, each track a little later than the
// one before, so clips start and end in most frames. The last track lists the bound streams' names.
std::string timelineJson(bool empty) {
  std::string tracks;
  for (int t = 0; t < Tracks; ++t) {
    const Kind& k = Kinds[t % 10];
    std::string clips;
    for (int c = 0; c < ClipsPerTrack; ++c) {
      const double start = c + t * 0.02;
      const std::string settings = std::string(R"("_erPD": "pd")") + (!empty && *k.settings ? std::string(", ") + k.settings : "");
      clips += fmt::format(R"({}{{"start": {}, "duration": 0.5, "type": "{}", "settings": {{{}}}}})", c ? ", " : "", start,
                           empty ? "bench.EmptyClip" : k.type, settings);
    }
    tracks += fmt::format(R"({}{{"stream": "{}", "clips": [{}]}})", t ? ", " : "", t == 0 ? "Door" : t == 1 ? "Ann" : "T" + std::to_string(t),
                          clips);
  }
  return R"({"tracks": [)" + tracks + "]}";
}

// The town the plot binds: a door, a lamp and a sign, and Ann with an idle loop and a hand.
void buildTown() {
  engine::GameObject* town = engine::GameObject::create("Town");
  engine::GameObject::create("Door", town);
  engine::GameObject::create("Lamp", town);
  engine::GameObject::create("Sign", town);
  engine::GameObject* roles = engine::GameObject::create("RoleManager");
  engine::GameObject* ann = engine::GameObject::create("Ann", roles);
  engine::GameObject* hand = engine::GameObject::create("hand", ann);
  auto* skin = engine::GameObject::create("AnnSkin", ann)->AddComponent<engine::Animation>();
  skin->AddClip(engine::AnimationClip::create("idle", 2.0f, 30, engine::WrapMode::Loop), "idle");
  auto* role = ann->AddComponent<town::Role>();
  role->_skin = skin;
  role->_path = "ann";
  ann->AddComponent<town::RandomLoopPlay>()->_defaultIdle = {"idle"};
  ann->AddComponent<story::PlotHangPoint>()->_hangPoint = {hand->transform()};
}

// A root carrying a looping timeline player with the asset (the exposed name "pd" is the root),
// and, for the plot, its controller and a prop for the attachments.
engine::TimelinePlayer* makeRoot(const std::shared_ptr<engine::TimelineAsset>& asset, bool plot) {
  auto root = engine::GameObject::createDetached("Plot");
  auto* pd = root->AddComponent<engine::TimelinePlayer>();
  pd->setAsset(asset);
  pd->wrapMode = engine::TimelinePlayer::WrapMode::Loop;
  pd->referenceNames = {"pd"};
  pd->referenceObjects = {root.get()};
  if (plot) {
    auto* p = root->AddComponent<story::PlotTimeline>();
    p->_pbKeys = {"Door", "Ann"};
    p->_objPaths = {"Town/Door", "RoleManager/Ann"};
    const auto none = engine::hostFunction([](auto) {});
    p->_storyDialogueBack = p->_bubbleBack = p->_temporaryShowBack = p->_hideskip = p->_showskip = none;
    p->_playAndNext = p->_nextRecordBack = none;
    auto props = engine::GameObject::createDetached("Props");
    engine::GameObject::place(engine::GameObject::createDetached("Cup"), props.get());
    engine::GameObject::place(std::move(props), root.get());
  }
  return engine::GameObject::place(std::move(root))->GetComponent<engine::TimelinePlayer>();
}

// Plays for `warm` frames (past a whole pass, so every list has grown to its size), then measures.
template <class Start>
void runFrames(benchmark::State& state, bool plot, Start&& start) {
  story::registerStoryTypes();
  engine::registry().add<EmptyClip>("bench.EmptyClip");
  engine::log::setEnabled(false);  // as in a release build
  engine::World world(std::make_unique<engine::FixedClock>(Step));
  buildTown();
  auto asset = engine::TimelineAsset::fromJson(timelineJson(!plot), "bench.timeline");
  engine::TimelinePlayer* pd = makeRoot(asset, plot);
  start(world, pd);
  for (int i = 0; i < 900; ++i) world.step();
  if (!pd->playing()) state.SkipWithError("the timeline stopped playing");
  bench_support::framesCountingAllocations(state, [&] { world.step(); });
  engine::log::setEnabled(true);
}

void BM_PlotFrame(benchmark::State& state) {
  runFrames(state, true, [](engine::World& world, engine::TimelinePlayer* pd) {
    world.step();  // the plot's first frame: the binding pass
    pd->gameObject()->GetComponent<story::PlotTimeline>()->Play();
  });
}
BENCHMARK(BM_PlotFrame);

void BM_BarePlayerFrame(benchmark::State& state) {
  runFrames(state, false, [](engine::World& world, engine::TimelinePlayer* pd) {
    pd->SetGenericBinding("Door", engine::GameObject::Find("Town/Door"));
    pd->SetGenericBinding("Ann", engine::GameObject::Find("RoleManager/Ann"));
    pd->Play();
    world.step();
  });
}
BENCHMARK(BM_BarePlayerFrame);

}  // namespace

int main(int argc, char** argv) {
  bench::compare("plot of 40 tracks and 400 clips, per frame", "BM_PlotFrame", "BM_BarePlayerFrame", "<=", 2.0);
  return bench::runWithComparisons(argc, argv);
}
