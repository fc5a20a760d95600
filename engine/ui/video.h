// A video stand-in: a media player that "plays" a clip of a given length over frames (nothing is
// decoded), reports readiness, start and end to its listeners and can be skipped to the end; a
// display widget that shows it; and the fade group (a UI subtree's shared alpha) panels fade with.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/animation/animation.h"
#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/ui/ui.h"

namespace engine {

// The alpha a UI subtree is drawn with.
class CanvasGroup : public Behaviour {
 public:
  CanvasGroup() : Behaviour(NoFrameHooks) {}
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
  static void bind(TypeRegistry::Builder<CanvasGroup>& c);
};

enum class MediaPlayerEvent : int { ReadyToPlay = 0, Started = 1, FinishedPlaying = 2, Closing = 3, Error = 4 };

// Opens when enabled (or on OpenVideo), is ready in the next animation phase, then plays for
// `length` seconds of game time. Listeners run in the order they were added.
class MediaPlayer : public Behaviour, public AnimationSampled {
 public:
  MediaPlayer() : Behaviour(NoFrameHooks) {}
  ~MediaPlayer() override;

  std::string videoPath;  // saved: the file it names (only kept; there is no decoder)
  float length = 0;       // saved: seconds
  bool autoOpen = true;
  bool autoStart = false;
  bool loop = false;

  void OpenVideo();
  void Play();
  void Pause();
  void Stop();
  // Jumps to `seconds`; at or beyond the length the video finishes in the next animation phase.
  void Seek(float seconds);
  void CloseVideo();

  bool isOpen() const { return state_ != State::Closed; }
  bool isReady() const { return state_ == State::Ready || state_ == State::Playing || state_ == State::Paused || state_ == State::Finished; }
  bool isPlaying() const { return state_ == State::Playing; }
  bool isFinished() const { return state_ == State::Finished; }
  float currentTime() const { return static_cast<float>(time_); }

  using Listener = std::function<void(MediaPlayer*, MediaPlayerEvent, int errorCode)>;
  std::uint64_t addListener(Listener listener);
  void removeListener(std::uint64_t id);

  void sample(float deltaTime) override;
  void OnEnable() override;
  void OnDisable() override;
  static void bind(TypeRegistry::Builder<MediaPlayer>& c);

 private:
  enum class State { Closed, Opening, Ready, Playing, Paused, Finished };
  void notify(MediaPlayerEvent event, int errorCode = 0);

  State state_ = State::Closed;
  double time_ = 0;
  bool startWhenReady_ = false;
  struct Entry {
    std::uint64_t id;
    Listener listener;
  };
  std::vector<std::shared_ptr<Entry>> listeners_;
  std::uint64_t nextId_ = 1;
};

// The widget a media player's picture shows in; its colour's alpha is the picture's.
class VideoDisplay : public Graphic {
 public:
  Ref<MediaPlayer> mediaPlayer;
  // Sets the size of the display's rectangle (its RectTransform, when it has one).
  void setSize(glm::vec2 size);
  glm::vec2 size() const { return size_; }
  static void bind(TypeRegistry::Builder<VideoDisplay>& c);

 private:
  glm::vec2 size_{0, 0};
};

void registerVideoTypes();

}  // namespace engine
