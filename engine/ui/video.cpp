/*
 * Runs a simulated clip as a state machine driven by sample(), with no picture decoded. Opening
 * only marks the player; the next sample makes it ready, and later ones advance the clock until it
 * loops or finishes. Control methods change state directly, and listeners hear of the main
 * transitions through notify(). The rest sizes the display widget and registers the script
 * bindings.
 */
#include "engine/ui/video.h"

#include <algorithm>
#include <cmath>

#include "engine/core/core_types.h"
#include "engine/core/log.h"

namespace engine {

void CanvasGroup::bind(TypeRegistry::Builder<CanvasGroup>& c) {
  c.base<Behaviour>().script();
  c.field("alpha", &CanvasGroup::alpha);
  c.field("interactable", &CanvasGroup::interactable);
  c.field("blocksRaycasts", &CanvasGroup::blocksRaycasts);
}

MediaPlayer::~MediaPlayer() { stopSampling(); }

void MediaPlayer::OpenVideo() {
  if (state_ != State::Closed) return;
  state_ = State::Opening;
  time_ = 0;
  startWhenReady_ = autoStart;
}

void MediaPlayer::Play() {
  switch (state_) {
    case State::Closed:
      OpenVideo();
      // Set after OpenVideo(), which resets the flag to autoStart; in the other order this request
      // to play would be lost.
      startWhenReady_ = true;
      break;
    case State::Opening: startWhenReady_ = true; break;
    case State::Finished:
      time_ = 0;
      [[fallthrough]];
    case State::Ready:
    case State::Paused:
      state_ = State::Playing;
      notify(MediaPlayerEvent::Started);
      break;
    case State::Playing: break;
  }
}

void MediaPlayer::Pause() {
  if (state_ == State::Playing) state_ = State::Paused;
}

void MediaPlayer::Stop() {
  if (state_ == State::Playing || state_ == State::Paused || state_ == State::Finished) {
    state_ = State::Ready;
    time_ = 0;
  }
}

void MediaPlayer::Seek(float seconds) {
  if (state_ == State::Closed) return;
  time_ = std::max(0.0f, seconds);
}

void MediaPlayer::CloseVideo() {
  if (state_ == State::Closed) return;
  state_ = State::Closed;
  time_ = 0;
  notify(MediaPlayerEvent::Closing);
}

std::uint64_t MediaPlayer::addListener(Listener listener) {
  // Ids start at 1 and are not reused, so 0 never names a listener.
  listeners_.push_back(std::make_shared<Entry>(Entry{nextId_, std::move(listener)}));
  return nextId_++;
}

void MediaPlayer::removeListener(std::uint64_t id) {
  std::erase_if(listeners_, [&](const auto& e) { return e->id == id; });
}

void MediaPlayer::notify(MediaPlayerEvent event, int errorCode) {
  // Iterates over a copy, so a listener may add or remove entries without invalidating the loop;
  // one added meanwhile first hears the next event.
  const auto listeners = listeners_;
  for (const auto& e : listeners)
    if (e->listener) e->listener(this, event, errorCode);
}

void MediaPlayer::sample(float dt) {
  if (state_ == State::Opening) {
    state_ = State::Ready;
    notify(MediaPlayerEvent::ReadyToPlay);
    // The state is checked again because a ReadyToPlay listener may already have called Play() or
    // CloseVideo().
    if (state_ == State::Ready && startWhenReady_) Play();
    return;
  }
  if (state_ != State::Playing) return;
  time_ += dt;
  if (time_ < length) return;
  if (loop) {
    // Keeps the overshoot: with length 2, a clock of 1.5 and a step of 5 give 6.5, which wraps to
    // 0.5. A zero length stays at 0, since fmod by zero gives NaN.
    time_ = length > 0 ? std::fmod(time_, static_cast<double>(length)) : 0;
    return;
  }
  time_ = length;
  // Set before notifying, so a listener that calls Play() restarts from zero.
  state_ = State::Finished;
  notify(MediaPlayerEvent::FinishedPlaying);
}

void MediaPlayer::OnEnable() {
  startSampling();
  // Does nothing unless closed, so re-enabling carries on from the state and time that OnDisable()
  // left.
  if (autoOpen) OpenVideo();
}

void MediaPlayer::OnDisable() { stopSampling(); }

void MediaPlayer::bind(TypeRegistry::Builder<MediaPlayer>& c) {
  c.base<Behaviour>().script();
  c.field("videoPath", &MediaPlayer::videoPath);
  c.field("length", &MediaPlayer::length);
  c.field("autoOpen", &MediaPlayer::autoOpen);
  c.field("autoStart", &MediaPlayer::autoStart);
  c.field("loop", &MediaPlayer::loop);
  c.method("OpenVideo", &MediaPlayer::OpenVideo);
  c.method("Play", &MediaPlayer::Play);
  c.method("Pause", &MediaPlayer::Pause);
  c.method("Stop", &MediaPlayer::Stop);
  c.method("Seek", &MediaPlayer::Seek);
  c.method("CloseVideo", &MediaPlayer::CloseVideo);
  c.property("isPlaying", &MediaPlayer::isPlaying);
  c.property("isFinished", &MediaPlayer::isFinished);
  c.property("currentTime", &MediaPlayer::currentTime);
}

void VideoDisplay::setSize(glm::vec2 size) {
  // Kept even without a RectTransform, so size() returns the last value set here, not the
  // rectangle's current size.
  size_ = size;
  if (auto* rt = gameObject() ? gameObject()->GetComponent<RectTransform>() : nullptr) rt->sizeDelta = size;
}

void VideoDisplay::bind(TypeRegistry::Builder<VideoDisplay>& c) {
  c.base<Graphic>().script();
  c.field("mediaPlayer", &VideoDisplay::mediaPlayer);
  c.property("size", &VideoDisplay::size, &VideoDisplay::setSize);
}

void registerVideoTypes() {
  registerCoreTypes();
  registerUiTypes();
  TypeRegistry& r = registry();
  r.add<CanvasGroup>("CanvasGroup");
  r.add<MediaPlayer>("MediaPlayer");
  r.add<VideoDisplay>("VideoDisplay");
}

}  // namespace engine
