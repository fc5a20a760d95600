// The clips that make noise and effects: a sound (one-shot, or tied to an interactive object),
// an effect object pushed into the scene for the skip to wait on, and the clip of an effect's own
// timeline that removes and destroys the effect when that timeline ends.
#pragma once

#include <string>

#include "engine/core/game_object.h"
#include "story/clips/plot_clip.h"

namespace story {

class SoundPoint : public PTLBehaviourBase {
 public:
  std::string soundname;
  std::string goname;   // the interactive object the sound ties to; empty: a one-shot at the origin
  bool type = false;    // the tied sound fades with the object's visibility
  bool nvsound = false; // the clip's name gets the suffix of the plot's walker
  float Value = 1;
  bool _isIn = false;
  engine::Ref<engine::GameObject> soundeff;

  void OnClipStart(const Context& c) override;
  void OnClipPause(const Context& c) override;
  // The clip path for the plot: "Sound/<soundname>[suffix]", or empty when the walker's role has no
  // voice of its own.
  std::string clipPath() const;
  static void bind(engine::TypeRegistry::Builder<SoundPoint>& c);
};

class PushEffect : public PTLBehaviourBase {
 public:
  std::string _effPath;
  std::string _selecteOneOnThere;  // only when the object at this path is active
  engine::Ref<engine::GameObject> _go;

  void OnGraphStart(const Context& c) override;
  void OnClipStart(const Context& c) override;
  void OnGraphStop(const Context& c) override;
  void OnClipDestroyed(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<PushEffect>& c);
};

class DestroyPlayEnd : public PTLBehaviourBase {
 public:
  bool _ok = false;
  void OnClipStart(const Context& c) override;
  void OnClipDestroyed(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<DestroyPlayEnd>& c);
};

}  // namespace story
