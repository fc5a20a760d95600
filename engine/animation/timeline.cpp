/*
 * Reads timelines from JSON and plays them on scene objects. Parsing checks everything up front
 * and gives an asset of tracks with sorted clips; a player then builds a graph from it, with one
 * slot per clip and a behaviour instance for each clip that names a type. Each step moves the play
 * head, and evaluate turns the move into clip starts and pauses in time order. Those notifications
 * may call back into the player, so the code compares changes_ before and after them and gives up
 * a round that a callback has overtaken. The asset source and the animation driver are shared by
 * all players.
 */
#include "engine/animation/timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/content/asset_package.h"
#include "engine/content/builtin_resources.h"
#include "engine/content/content_error.h"
#include "engine/core/log.h"

namespace engine {

using nlohmann::json;

namespace {

// A local static is constructed on first use, so setSource works whatever the order in which
// static objects are initialised. It is empty until set, and find tests for that.
TimelineAsset::Source& source() {
  static TimelineAsset::Source s;
  return s;
}

TimelineAnimationDriver& animationDriver() {
  static TimelineAnimationDriver d;
  return d;
}

[[noreturn]] void fail(const std::string& file, const std::string& where, const std::string& problem) {
  throw ContentError(fmt::format("{}: {}: {}", file, where.empty() ? "top level" : where, problem));
}

// Rejecting unknown keys catches a misspelt optional one, which would otherwise be ignored and
// leave its default in force.
void onlyKeys(const json& j, std::initializer_list<std::string_view> keys, const std::string& file,
              const std::string& where) {
  for (auto it = j.begin(); it != j.end(); ++it)
    if (std::find(keys.begin(), keys.end(), it.key()) == keys.end()) fail(file, where, fmt::format("unknown key \"{}\"", it.key()));
}

// Optional means the key may be missing, not that it may have another type: a number where a
// string belongs fails either way.
std::string text(const json& j, const char* key, const std::string& file, const std::string& where, bool required,
                 std::string fallback = {}) {
  auto it = j.find(key);
  if (it == j.end()) {
    if (required) fail(file, where, fmt::format("needs a \"{}\" string", key));
    return fallback;
  }
  if (!it->is_string()) fail(file, where, fmt::format("\"{}\" must be a string", key));
  return it->get<std::string>();
}

// A missing optional value reads as 0, the same as a written 0, so a caller that must tell them
// apart has to ask for the key itself, as fromJson does for the duration.
double seconds(const json& j, const char* key, const std::string& file, const std::string& where, bool required) {
  auto it = j.find(key);
  if (it == j.end()) {
    if (required) fail(file, where, fmt::format("needs \"{}\" in seconds", key));
    return 0;
  }
  if (!it->is_number()) fail(file, where, fmt::format("\"{}\" must be a number of seconds", key));
  const double v = it->get<double>();
  if (!std::isfinite(v) || v < 0) fail(file, where, fmt::format("\"{}\" must be a finite number of seconds, at least 0", key));
  return v;
}

// Settings are checked on a probe instance when the asset is read, so building a graph cannot fail.
void readSettings(TimelineClip& clip, const json& settings, const std::string& file, const std::string& where) {
  if (!settings.is_object()) fail(file, where, "\"settings\" must be an object");
  // The probe is thrown away at the end. It is there because a value can convert to the field's
  // type and still be turned down by the setter.
  std::unique_ptr<Object> probe = registry().create(*clip.behaviour);
  for (auto it = settings.begin(); it != settings.end(); ++it) {
    // Only serialized instance fields with a setter may be set from a file; others are reported as
    // unknown.
    const FieldInfo* field = clip.behaviour->findField(it.key());
    if (!field || !(field->flags & Serialized) || field->isStatic || !field->set)
      fail(file, where, fmt::format("unknown setting \"{}\" of {}", it.key(), clip.behaviour->name));
    if (field->type.kind == ValueKind::Object)
      fail(file, where, fmt::format("setting \"{}\": clips name objects through the player's exposed names", it.key()));
    std::string problem;
    Value v = jsonToValue(it.value(), field->type, problem);
    if (problem.empty() && !field->set(probe.get(), v))
      problem = fmt::format("expects {}, got {}", typeRefName(field->type), jsonKindName(it.value()));
    if (!problem.empty()) fail(file, where, fmt::format("setting \"{}\" {}", it.key(), problem));
    // The field pointer is kept with the converted value, so the registered type info must outlive
    // the clip. buildGraph applies the pairs without looking names up again.
    clip.settings.emplace_back(field, std::move(v));
  }
}

// Compares against trackKindName, so the spelling of a kind is written once. A new kind has to be
// added to this list as well as to that switch.
TrackKind parseKind(const std::string& name, const std::string& file, const std::string& where) {
  for (TrackKind k : {TrackKind::Clips, TrackKind::Animation, TrackKind::Activation})
    if (trackKindName(k) == name) return k;
  fail(file, where, fmt::format("unknown track kind \"{}\" (clips, animation or activation)", name));
}

}  // namespace

std::string_view trackKindName(TrackKind kind) {
  switch (kind) {
    case TrackKind::Clips: return "clips";
    case TrackKind::Animation: return "animation";
    case TrackKind::Activation: return "activation";
  }
  return "clips";
}

// ---- asset ----

std::shared_ptr<TimelineAsset> TimelineAsset::fromJson(std::string_view content, const std::string& file) {
  const json doc = parseJsonContent(content, file);
  if (!doc.is_object()) fail(file, "", "a timeline must be a JSON object with \"tracks\"");
  onlyKeys(doc, {"name", "duration", "tracks"}, file, "");
  auto asset = std::make_shared<TimelineAsset>();
  asset->setType(registry().find<TimelineAsset>());
  asset->name = text(doc, "name", file, "", false);
  // Remembered apart from the value, so that a written duration of 0 is still checked against the
  // clips instead of being computed from them.
  const bool fixedDuration = doc.contains("duration");
  asset->duration = seconds(doc, "duration", file, "", false);
  auto tracks = doc.find("tracks");
  if (tracks == doc.end() || !tracks->is_array()) fail(file, "", "a timeline needs a \"tracks\" array");
  const TypeInfo* clipBase = registry().find<TimelineClipBehaviour>();
  double end = 0;
  for (std::size_t t = 0; t < tracks->size(); ++t) {
    const json& tj = (*tracks)[t];
    const std::string where = fmt::format("tracks[{}]", t);
    if (!tj.is_object()) fail(file, where, "a track must be an object");
    onlyKeys(tj, {"stream", "key", "kind", "clips"}, file, where);
    TimelineTrack track;
    track.streamName = text(tj, "stream", file, where, true);
    // The key defaults to the stream name, so two tracks of the same stream need explicit keys to
    // pass the check below. Keys must be unique because bindings are found by them.
    track.sourceKey = text(tj, "key", file, where, false, track.streamName);
    track.kind = parseKind(text(tj, "kind", file, where, false, "clips"), file, where);
    for (const TimelineTrack& other : asset->tracks)
      if (other.sourceKey == track.sourceKey) fail(file, where, fmt::format("the key \"{}\" is used twice", track.sourceKey));
    auto clips = tj.find("clips");
    if (clips != tj.end() && !clips->is_array()) fail(file, where, "\"clips\" must be an array");
    // A track without "clips" is valid and stays empty; the end test comes first so that size is
    // not asked of a missing entry.
    for (std::size_t c = 0; clips != tj.end() && c < clips->size(); ++c) {
      const json& cj = (*clips)[c];
      const std::string at = fmt::format("{}.clips[{}]", where, c);
      if (!cj.is_object()) fail(file, at, "a clip must be an object");
      onlyKeys(cj, {"start", "duration", "name", "type", "settings", "animation"}, file, at);
      TimelineClip clip;
      clip.start = seconds(cj, "start", file, at, true);
      clip.duration = seconds(cj, "duration", file, at, true);
      // A clip covers its start but not its end, so one of zero length would contain no moment at
      // all.
      if (clip.duration <= 0) fail(file, at, "\"duration\" must be above 0");
      clip.name = text(cj, "name", file, at, false);
      if (track.kind == TrackKind::Clips) {
        const std::string type = text(cj, "type", file, at, true);
        clip.behaviour = registry().find(type);
        // buildGraph relies on this check: it casts what the factory makes to
        // TimelineClipBehaviour without testing it.
        if (!clip.behaviour || !clipBase || !clip.behaviour->isA(*clipBase) || !clip.behaviour->factory)
          fail(file, at, fmt::format("\"{}\" is not a registered clip behaviour", type));
        if (auto s = cj.find("settings"); s != cj.end()) readSettings(clip, *s, file, at);
      } else {
        // On these tracks clip.behaviour stays null, and their slots carry no behaviour.
        if (cj.contains("type") || cj.contains("settings"))
          fail(file, at, fmt::format("a clip of a {} track has no \"type\" or \"settings\"", trackKindName(track.kind)));
      }
      if (track.kind == TrackKind::Animation) clip.animation = text(cj, "animation", file, at, true);
      else if (cj.contains("animation")) fail(file, at, "only clips of animation tracks name an \"animation\"");
      end = std::max(end, clip.end());
      track.clips.push_back(std::move(clip));
    }
    // Slot numbers follow this order and settle ties in evaluate. Being stable, the sort keeps
    // clips with the same start in file order.
    std::stable_sort(track.clips.begin(), track.clips.end(),
                     [](const TimelineClip& a, const TimelineClip& b) { return a.start < b.start; });
    asset->tracks.push_back(std::move(track));
  }
  // With clips ending at 3 s and 5 s, no written duration gives 5, a written 6 leaves a second of
  // empty tail, and a written 4 is refused. So no clip reaches past the end of a parsed timeline.
  if (!fixedDuration) asset->duration = end;
  else if (end > asset->duration) fail(file, "duration", fmt::format("a clip ends at {} s, after the timeline's end", end));
  return asset;
}

std::vector<TimelineOutput> TimelineAsset::outputs() const {
  std::vector<TimelineOutput> out;
  out.reserve(tracks.size());
  for (const TimelineTrack& t : tracks) out.push_back({t.streamName, t.sourceKey, t.kind});
  return out;
}

void TimelineAsset::setSource(Source s) { source() = std::move(s); }

std::shared_ptr<TimelineAsset> TimelineAsset::find(const std::string& name) {
  // A source that was set is the only place asked: when it finds nothing, packages and built-in
  // resources are not tried.
  if (source()) return source()(name);
  // Without a source of its own: the loaded packages in load order, then the built-in resources.
  TimelineAsset* found = nullptr;
  for (AssetPackage* package : AssetPackage::GetAllLoadedAssetBundles()) {
    if (!package->Contains(name)) continue;
    // A package that has the name but fails to load it is logged and passed over, and the search
    // goes on with the next one.
    try {
      found = package->LoadAsset<TimelineAsset>(name);
    } catch (const std::exception& e) {
      log::error("timeline {}: {}", name, e.what());
    }
    if (found) break;
  }
  if (!found) found = BuiltinResources::Load<TimelineAsset>(name);
  return found ? found->shared_from_this() : nullptr;
}

void TimelineAsset::bind(TypeRegistry::Builder<TimelineAsset>& c) {
  c.base<Object>().script();
  c.field("name", &TimelineAsset::name, Script | ReadOnly);
  c.field("duration", &TimelineAsset::duration, Script | ReadOnly);
}

// Looked up at each call, so a binding changed while the timeline plays takes effect at once.
Object* TimelineClipBehaviour::Context::boundObject() const { return player.GetGenericBinding(track.sourceKey); }

void TimelineClipBehaviour::bind(TypeRegistry::Builder<TimelineClipBehaviour>& c) { c.base<Object>(); }

// ---- player ----

TimelinePlayer::TimelinePlayer() : Behaviour(NoFrameHooks) {}

TimelinePlayer::~TimelinePlayer() = default;

void TimelinePlayer::setAsset(std::shared_ptr<TimelineAsset> asset) {
  // Setting the same asset again changes nothing, and a running timeline goes on.
  if (asset == asset_) return;
  // Pausing and tearing down come before the swap because the slots index into the tracks of the
  // old asset_.
  pauseActive();
  teardownGraph();
  state_ = PlayState::Paused;
  asset_ = std::move(asset);
  assetName_ = asset_ ? asset_->name : std::string();
  time_ = 0;
  noteChange();
}

void TimelinePlayer::setAssetName(const std::string& name) {
  if (name.empty()) {
    setAsset(nullptr);
    // setAsset returns early when there is no asset already, so a name kept from a failed lookup
    // has to be cleared here.
    assetName_.clear();
    return;
  }
  // Only a name whose asset was found is skipped; with no asset the same name is looked up again,
  // which Play makes use of.
  if (asset_ && assetName_ == name) return;
  std::shared_ptr<TimelineAsset> found = TimelineAsset::find(name);
  if (!found) log::debug("timeline: no asset named \"{}\"", name);
  setAsset(std::move(found));
  // Kept also when not found, so that a copy asks again and Play retries.
  assetName_ = name;
}

// Pairs up the two lists by index and ignores the surplus of the longer one. Bindings made before
// this call are dropped.
void TimelinePlayer::Awake() {
  bindings_.clear();
  for (std::size_t i = 0; i < bindingKeys.size() && i < bindingObjects.size(); ++i)
    bindings_.emplace_back(bindingKeys[i], Ref<Object>(bindingObjects[i].get()));
}

// Starts, or resumes after Pause: the graph is still built then, so the behaviours get no second
// graph start, but the clips under the play head are started again by the next advance. Calling it
// while playing does nothing.
void TimelinePlayer::Play() {
  if (!asset_) {
    // Passes a copy, since setAssetName takes a reference and assetName_ is overwritten while it
    // runs.
    if (!assetName_.empty()) setAssetName(std::string(assetName_));
    if (!asset_) {
      log::debug("timeline: {} has no asset to play", gameObject() ? gameObject()->name() : std::string("a player"));
      return;
    }
  }
  if (state_ == PlayState::Playing) return;
  // State and flag are set before the graph is built, so that an OnGraphStart that pauses or stops
  // the player is not overruled afterwards.
  state_ = PlayState::Playing;
  pendingEvaluate_ = true;
  noteChange();
  if (!graphBuilt_) buildGraph();
}

// Keeps the graph and the time. Unlike in Stop, the state changes first, so the clips hear their
// pause from a player that already reads as paused.
void TimelinePlayer::Pause() {
  if (state_ != PlayState::Playing) return;
  state_ = PlayState::Paused;
  pendingEvaluate_ = false;
  noteChange();
  pauseActive();
}

void TimelinePlayer::Stop() {
  // Read before teardownGraph clears it. Listeners hear only of a graph that existed, so a second
  // Stop in a row is silent.
  const bool hadGraph = graphBuilt_;
  // The graph ends as it stood: the clips being played hear their pause, then every behaviour the
  // graph stop, while the player still reads as playing if it was (teardownGraph pauses it after).
  pendingEvaluate_ = false;
  noteChange();
  pauseActive();
  teardownGraph();
  state_ = PlayState::Paused;
  time_ = 0;
  noteChange();
  if (!hadGraph) return;
  // The list is copied because a listener may add or remove listeners; one removed during the
  // round is still called. A listener may also destroy the player, which the Ref shows before the
  // next call.
  const auto listeners = stoppedListeners_;
  const Ref<TimelinePlayer> self(this);
  for (const auto& [id, fn] : listeners) {
    if (!self) return;
    fn(*this);
  }
}

// Negative, infinite and NaN times become 0; times past the end are kept. While playing, a jump
// from 2 to 8 does not notify a clip at 4 to 5, and a clip that covers both times simply stays
// active.
void TimelinePlayer::setTime(double t) {
  time_ = std::isfinite(t) && t > 0 ? t : 0.0;
  noteChange();
  if (state_ == PlayState::Playing) pendingEvaluate_ = true;
}

std::vector<TimelineOutput> TimelinePlayer::outputs() const {
  return asset_ ? asset_->outputs() : std::vector<TimelineOutput>{};
}

Object* TimelinePlayer::GetGenericBinding(const std::string& sourceKey) const {
  for (const auto& [key, ref] : bindings_)
    if (key == sourceKey) return ref.get();
  return nullptr;
}

void TimelinePlayer::SetGenericBinding(const std::string& sourceKey, Object* object) {
  for (auto it = bindings_.begin(); it != bindings_.end(); ++it) {
    if (it->first != sourceKey) continue;
    if (object) it->second = Ref<Object>(object);
    else bindings_.erase(it);
    // Returning at once matters after the erase, which leaves the iterator invalid. Replacing in
    // place keeps one entry per key.
    return;
  }
  if (object) bindings_.emplace_back(sourceKey, Ref<Object>(object));
}

// Reads the two lists directly at each call, unlike the bindings, which Awake copies.
GameObject* TimelinePlayer::resolve(const std::string& exposedName) const {
  for (std::size_t i = 0; i < referenceNames.size() && i < referenceObjects.size(); ++i)
    if (referenceNames[i] == exposedName) return referenceObjects[i].get();
  return nullptr;
}

// Ids count up and are not handed out again after a removal, so an old id cannot remove a newer
// listener.
std::uint64_t TimelinePlayer::addStoppedListener(std::function<void(TimelinePlayer&)> listener) {
  const std::uint64_t id = nextListener_++;
  stoppedListeners_.emplace_back(id, std::move(listener));
  return id;
}

void TimelinePlayer::removeStoppedListener(std::uint64_t id) {
  std::erase_if(stoppedListeners_, [id](const auto& l) { return l.first == id; });
}

void TimelinePlayer::setAnimationDriver(TimelineAnimationDriver driver) { animationDriver() = std::move(driver); }

// Makes one slot per clip, track by track, then tells the behaviours that the graph has started.
// behaviours_ owns the instances; the slots only point to them.
void TimelinePlayer::buildGraph() {
  // Set first, because teardownGraph does nothing without it and an OnGraphStart may call Stop.
  graphBuilt_ = true;
  behaviours_.clear();
  slots_.clear();
  for (std::size_t t = 0; t < asset_->tracks.size(); ++t) {
    const TimelineTrack& track = asset_->tracks[t];
    for (std::size_t c = 0; c < track.clips.size(); ++c) {
      const TimelineClip& clip = track.clips[c];
      TimelineClipBehaviour* behaviour = nullptr;
      if (clip.behaviour) {
        std::unique_ptr<Object> made = registry().create(*clip.behaviour);
        behaviour = static_cast<TimelineClipBehaviour*>(made.release());
        behaviours_.emplace_back(behaviour);
        // The settings are applied to each new instance, so players that share an asset do not
        // share behaviour state.
        for (const auto& [field, value] : clip.settings) field->set(behaviour, value);
      }
      slots_.push_back({t, c, behaviour});
    }
  }
  // Graph start reaches every behaviour; one that stops or replaces the graph ends the round.
  const std::uint64_t at = changes_;
  // Held so that the track and clip references handed to a behaviour stay valid even if it
  // replaces the player's asset.
  const std::shared_ptr<TimelineAsset> asset = asset_;
  // Walks a copy, since a notification can empty slots_.
  for (const ClipSlot& slot : std::vector<ClipSlot>(slots_)) {
    if (!slot.behaviour) continue;
    slot.behaviour->OnGraphStart(context(slot));
    // A pause or a jump alone does not end the round: the graph still stands, and the remaining
    // behaviours need their graph start.
    if (changes_ != at && !graphBuilt_) return;
  }
}

// Ends the graph in two passes: every behaviour hears the graph stop before the first one hears
// that its clip is destroyed. The instances themselves die when the local list goes out of scope.
// Without a graph it does nothing, so it can be called repeatedly.
void TimelinePlayer::teardownGraph() {
  if (!graphBuilt_) return;
  graphBuilt_ = false;
  pendingEvaluate_ = false;
  // Taken out first, so that what the notifications do to the player cannot touch the old graph.
  std::vector<std::unique_ptr<TimelineClipBehaviour>> behaviours = std::move(behaviours_);
  std::vector<ClipSlot> slots = std::move(slots_);
  behaviours_.clear();
  slots_.clear();
  const std::shared_ptr<TimelineAsset> asset = asset_;
  // The context is put together from the held asset and not by context(), which reads asset_, and
  // a notification may have replaced that.
  for (const ClipSlot& slot : slots)
    if (slot.behaviour) slot.behaviour->OnGraphStop({*this, asset->tracks[slot.track], asset->tracks[slot.track].clips[slot.clip]});
  // A graph that is gone plays nothing: clip destroyed sees a paused player.
  state_ = PlayState::Paused;
  for (const ClipSlot& slot : slots)
    if (slot.behaviour)
      slot.behaviour->OnClipDestroyed({*this, asset->tracks[slot.track], asset->tracks[slot.track].clips[slot.clip]});
}

void TimelinePlayer::pauseActive() {
  const std::uint64_t at = changes_;
  // Goes by index and asks for the size each time, because an OnClipPause may tear the graph down
  // and empty slots_.
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i].active) continue;
    leave(slots_[i]);
    if (changes_ != at && slots_.size() <= i) return;
  }
}

TimelineClipBehaviour::Context TimelinePlayer::context(const ClipSlot& slot) {
  const TimelineTrack& track = asset_->tracks[slot.track];
  return {*this, track, track.clips[slot.clip]};
}

void TimelinePlayer::enter(ClipSlot& slot, double t) {
  // Set before the notification: applyActivation counts this slot, and a start that pauses the
  // player must find the clip active to pause it.
  slot.active = true;
  const TimelineTrack& track = asset_->tracks[slot.track];
  const TimelineClip& clip = track.clips[slot.clip];
  switch (track.kind) {
    case TrackKind::Clips:
      // fromJson gives each clip of such a track a behaviour type, so the pointer is not null
      // here.
      slot.behaviour->OnClipStart(context(slot));
      break;
    case TrackKind::Animation:
      // The driver gets time within the clip: a clip that starts at 2 s, entered at 2.5 s, begins
      // at 0.5.
      if (animationDriver()) animationDriver()(GetGenericBinding(track.sourceKey), clip.animation, t - clip.start, true);
      break;
    case TrackKind::Activation:
      applyActivation(slot.track);
      break;
  }
}

// Animation tracks need no call here: the driver is not told that a clip has ended.
void TimelinePlayer::leave(ClipSlot& slot) {
  // Cleared first, so that a pause coming from within the notification does not notify this clip
  // twice.
  slot.active = false;
  const TimelineTrack& track = asset_->tracks[slot.track];
  if (track.kind == TrackKind::Clips) slot.behaviour->OnClipPause(context(slot));
  else if (track.kind == TrackKind::Activation) applyActivation(slot.track);
}

// The object is on while at least one clip of the track is active, so the end of one of two
// overlapping clips leaves it on. Before the first clip starts it is not touched. With clips at 1
// to 2 and 2 to 3 it is switched off and on again at 2.
void TimelinePlayer::applyActivation(std::size_t track) {
  bool on = false;
  for (const ClipSlot& s : slots_)
    if (s.track == track && s.active) on = true;
  Object* bound = GetGenericBinding(asset_->tracks[track].sourceKey);
  if (auto* go = dynamic_cast<GameObject*>(bound)) go->SetActive(on);
  else if (auto* c = dynamic_cast<Component*>(bound)) c->gameObject()->SetActive(on);
}

// Moves the slots to time t: collects the starts and pauses that the move brings, sorts them and
// then sends them. With sweep it also finds clips lying wholly between from and t; without it only
// the state at t counts.
void TimelinePlayer::evaluate(double from, double t, bool sweep) {
  std::vector<Event>& events = events_;
  events.clear();
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const TimelineClip& clip = asset_->tracks[slots_[i].track].clips[slots_[i].clip];
    const bool inside = clip.start <= t && t < clip.end();
    // After a move backwards t lies before the clip's end, and the pause is then timed at t.
    if (slots_[i].active && !inside) events.push_back({std::min(clip.end(), t), false, i});
    else if (!slots_[i].active && inside) events.push_back({sweep ? clip.start : t, true, i});
    // A clip passed over within one frame still starts and pauses, so short markers are not lost.
    else if (sweep && !slots_[i].active && clip.start > from && clip.end() <= t) {
      // In a step from 1.00 to 1.05 a clip at 1.01 to 1.03 gets both. A start exactly at from does
      // not count, as the step that ended there has already started that clip.
      events.push_back({clip.start, true, i});
      events.push_back({clip.end(), false, i});
    }
  }
  // In time order; at the same time a clip that ends goes before one that begins, and otherwise the
  // order of the slots holds (a start before its own pause). std::sort, unlike stable_sort, needs no
  // buffer.
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    if (a.at != b.at) return a.at < b.at;
    if (a.enters != b.enters) return !a.enters;
    // The slot number settles the last tie: clips 0 and 3 that both begin at 2.0 start in that
    // order.
    return a.slot < b.slot;
  });
  const std::uint64_t at = changes_;
  // Notifications cannot evaluate this player again (a change ends the round), so the list stays put.
  for (std::size_t k = 0; k < events.size(); ++k) {
    const Event e = events[k];
    ClipSlot& slot = slots_[e.slot];
    if (e.enters) enter(slot, t);
    else if (slot.active) leave(slot);
    // A notification that paused, stopped, jumped or replaced the asset ends this evaluation.
    if (changes_ != at) return;
  }
  // Clips entered just above are active by now, so in their first frame the driver is called twice
  // for them, first with entered true and then false.
  if (animationDriver()) {
    for (const ClipSlot& slot : slots_) {
      const TimelineTrack& track = asset_->tracks[slot.track];
      if (slot.active && track.kind == TrackKind::Animation)
        animationDriver()(GetGenericBinding(track.sourceKey), track.clips[slot.clip].animation,
                          t - track.clips[slot.clip].start, false);
    }
  }
}

void TimelinePlayer::advance(double dt) {
  // The play head does not move in this call, and dt is dropped.
  if (pendingEvaluate_) {
    // Right after Play or a jump: only the clips under the play head start, this frame.
    pendingEvaluate_ = false;
    evaluate(time_, time_, false);
    return;
  }
  const double from = time_;
  const double end = duration();
  double to = from + std::max(0.0, dt);
  if (to < end) {
    // Stored before the notifications, so they read the new time, and a setTime made by one of
    // them is not overwritten.
    time_ = to;
    evaluate(from, to, true);
    return;
  }
  const std::uint64_t at = changes_;
  time_ = end;
  // No clip reaches past the end, so this pauses whatever is still active.
  evaluate(from, end, true);
  if (changes_ != at) return;
  switch (wrapMode) {
    // The player still reads as playing, with its time at the end. Later steps land here again
    // without new starts or pauses, and no stopped listener is called.
    case WrapMode::Hold:
      return;
    // Stop also puts the time back to 0 and calls the stopped listeners.
    case WrapMode::None:
      Stop();
      return;
    case WrapMode::Loop: {
      if (end <= 0) return;
      // With a duration of 4, a step from 3 by 6 reaches 9 and leaves a rest of 1; the whole round
      // in between is not notified. The test above keeps fmod from dividing by 0.
      const double rest = std::fmod(to - end, end);
      time_ = rest;
      // Starting the sweep at -1 lets a clip that begins at 0 and ends before the rest count as
      // passed over.
      evaluate(-1.0, rest, true);
      return;
    }
  }
}

void TimelinePlayer::step(World& world) {
  if (destroyRequested() || !isActiveAndEnabled() || !asset_ || state_ != PlayState::Playing) return;
  advance(unscaledTime ? world.time().unscaledDeltaTime : world.time().deltaTime);
}

// This applies at every enable: with playOnAwake set, a player that was paused or stopped starts
// again.
void TimelinePlayer::OnEnable() {
  joinPhase(Phase::Timelines);
  if (playOnAwake && state_ != PlayState::Playing) Play();
}

// Only the stepping ends: state, time and active clips stay as they are, and a playing timeline
// goes on from there when enabled again.
void TimelinePlayer::OnDisable() { leavePhase(); }

// The clips hear their pause, the graph stop and their destruction in the same order as in Stop,
// but the stopped listeners are not called.
void TimelinePlayer::OnDestroy() {
  pauseActive();
  teardownGraph();
  state_ = PlayState::Paused;
}

void TimelinePlayer::bind(TypeRegistry::Builder<TimelinePlayer>& c) {
  c.base<Behaviour>().script();
  c.field("playOnAwake", &TimelinePlayer::playOnAwake);
  c.field("wrapMode", &TimelinePlayer::wrapMode);
  c.field("unscaledTime", &TimelinePlayer::unscaledTime);
  c.field("referenceNames", &TimelinePlayer::referenceNames);
  c.field("referenceObjects", &TimelinePlayer::referenceObjects);
  c.field("bindingKeys", &TimelinePlayer::bindingKeys);
  c.field("bindingObjects", &TimelinePlayer::bindingObjects);
  // Assigning the name looks the asset up at once, through setAssetName.
  c.property("timelineName", &TimelinePlayer::assetName, &TimelinePlayer::setAssetName, Serialized | Script);
  c.property(
      "timeline", [](const TimelinePlayer* p) { return p->asset().get(); },
      [](TimelinePlayer* p, TimelineAsset* a) {
        p->setAsset(a ? a->shared_from_this() : nullptr);
      });
  c.property("time", &TimelinePlayer::time, &TimelinePlayer::setTime);
  c.property("duration", &TimelinePlayer::duration);
  c.property("state", [](const TimelinePlayer* p) { return static_cast<int>(p->state()); });
  c.property("playing", &TimelinePlayer::playing);
  c.method("Play", &TimelinePlayer::Play);
  c.method("Pause", &TimelinePlayer::Pause);
  c.method("Stop", &TimelinePlayer::Stop);
  c.method("GetGenericBinding", &TimelinePlayer::GetGenericBinding);
  c.method("SetGenericBinding", &TimelinePlayer::SetGenericBinding);
  c.method("ClearGenericBinding", &TimelinePlayer::ClearGenericBinding);
}

// Has to run before a timeline is parsed: fromJson finds the clip base type in the registry and
// refuses every typed clip without it.
void registerTimelineTypes() {
  TypeRegistry& r = registry();
  r.addEnum("TimelineWrapMode", {{"None", 0}, {"Hold", 1}, {"Loop", 2}});
  r.addEnum("TimelinePlayState", {{"Paused", 0}, {"Playing", 1}});
  r.add<TimelineAsset>("TimelineAsset");
  r.add<TimelineClipBehaviour>("TimelineClipBehaviour");
  r.add<TimelinePlayer>("TimelinePlayer");
  // Timeline files (".timeline" in built-in resources and packages) are timeline JSON.
  AssetDecoders::set(AssetKind::Timeline, [](const AssetSource& s) {
    std::shared_ptr<TimelineAsset> asset = TimelineAsset::fromJson(s.bytes, s.origin);
    if (asset->name.empty()) asset->name = s.name;
    DecodedAsset decoded;
    // The plain pointer is taken first, since the move on the next line empties asset.
    decoded.object = asset.get();
    decoded.owner = std::move(asset);
    return decoded;
  });
}

}  // namespace engine
