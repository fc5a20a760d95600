// The clips that drive a plot's flow: dialogue holds, the scripts' callbacks (bubbles, temporary
// shows, the skip button, play-next, end points), jumps and the guide report. Each acts on the plot
// (the PlotTimeline beside the player its `_erPD` names) through the timeline's notifications.
#pragma once

#include <string>

#include "story/clips/plot_clip.h"

namespace story {

class DialoguePoint : public PTLBehaviourBase {
 public:
  std::string _DialogueID;
  bool _isFixed = false;
  bool _noIdleAni = false;
  bool _donotStop = false;
  bool _isPlay = false;
  void OnClipStart(const Context& c) override;
  void OnClipPause(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<DialoguePoint>& c);
};

class RecordPoint : public PTLBehaviourBase {
 public:
  std::string _DialogueID;
  bool _isFixed = false;
  bool _noIdleAni = false;
  bool _isPlay = false;
  void OnClipStart(const Context& c) override;
  void OnClipPause(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<RecordPoint>& c);
};

class BubblePoint : public PTLBehaviourBase {
 public:
  std::string _BubbleID;
  bool _forceLeft = false;
  void OnClipStart(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<BubblePoint>& c);
};

class BuildingFinishPoint : public PTLBehaviourBase {
 public:
  void OnClipStart(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<BuildingFinishPoint>& c);
};

class TemporaryShowPoint : public PTLBehaviourBase {
 public:
  bool _isShow = false;
  int _temporaryId = 0;
  bool _isIn = false;
  void OnClipStart(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<TemporaryShowPoint>& c);
};

// Hides the skip button for its span; shows it again at every pause after its first start.
class HideSkip : public PTLBehaviourBase {
 public:
  bool _isPlay = false;
  void OnClipStart(const Context& c) override;
  void OnClipPause(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<HideSkip>& c);
};

class PlayNextPoint : public PTLBehaviourBase {
 public:
  bool _isIn = false;
  void OnClipStart(const Context& c) override;
  void OnClipPause(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<PlayNextPoint>& c);
};

// The plot's end point: complete at its start, the end callback when it is left (unless a skip waits
// for effects).
class EndPoint : public PTLBehaviourBase {
 public:
  bool _isIn = false;
  void OnClipStart(const Context& c) override;
  void OnClipPause(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<EndPoint>& c);
};

class TimelineEndCallFun : public PTLBehaviourBase {
 public:
  bool _isIn = false;
  void OnClipStart(const Context& c) override;
  void OnClipPause(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<TimelineEndCallFun>& c);
};

// Jumps back (or on) to `_gotoTime` while playing, so the section before it repeats.
class GotoTime : public PTLBehaviourBase {
 public:
  float _gotoTime = 0;
  bool _isIn = false;
  void OnClipStart(const Context& c) override;
  void OnClipPause(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<GotoTime>& c);
};

// Markers without behaviour.
class SkipToEnd : public PTLBehaviourBase {
 public:
  static void bind(engine::TypeRegistry::Builder<SkipToEnd>& c);
};
class LoopPoint : public PTLBehaviourBase {
 public:
  static void bind(engine::TypeRegistry::Builder<LoopPoint>& c);
};

// Reports a finished guide step: DataCount.SendFinishGuide(_gid), player or not.
class GuideDataCount : public PTLBehaviourBase {
 public:
  std::string _gid;
  void OnClipStart(const Context& c) override;
  static void bind(engine::TypeRegistry::Builder<GuideDataCount>& c);
};

}  // namespace story
