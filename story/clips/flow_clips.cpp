/*
 * Turns the start and pause of timeline clips into signals for the plot: callbacks sent through
 * PlotTimeline::fire, direct calls on the plot, or a jump in the player's time. Clips that act at
 * pause set a flag at start and test it there, so a pause with no earlier start is ignored.
 * Callback arguments are passed by position, so their order is part of the agreement with the
 * receiver. GuideDataCount needs neither plot nor player and calls a script function directly.
 */
#include "story/clips/flow_clips.h"

#include "frame/script_bridge.h"

namespace story {

using engine::Serialized;

void DialoguePoint::OnClipStart(const Context&) {
  PlotTimeline* p = plot();
  if (!player() || !p) return;
  _isPlay = true;
  // The callback may end up destroying the plot. The pointer is therefore fetched again through
  // the Ref before the dialogue time is recorded, and recording is skipped if the plot is gone.
  const engine::Ref<PlotTimeline> keep(p);
  PlotTimeline::fire(p->_storyDialogueBack, {engine::Value(_DialogueID)});
  if ((p = keep.get())) p->recordDialogueTime(_DialogueID, _isFixed);
}

void DialoguePoint::OnClipPause(const Context&) {
  PlotTimeline* p = plot();
  // With _donotStop set, the dialogue is still announced and recorded at the start, but its end is
  // not triggered here.
  if (!player() || !p || !_isPlay || _donotStop) return;
  p->triggerFixedStoryDialogueEnd(_DialogueID, _noIdleAni);
}

void DialoguePoint::bind(engine::TypeRegistry::Builder<DialoguePoint>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_DialogueID", &DialoguePoint::_DialogueID, Serialized);
  c.field("_isFixed", &DialoguePoint::_isFixed, Serialized);
  c.field("_noIdleAni", &DialoguePoint::_noIdleAni, Serialized);
  c.field("_donotStop", &DialoguePoint::_donotStop, Serialized);
}

void RecordPoint::OnClipStart(const Context&) {
  _isPlay = true;
  // Records the time as DialoguePoint does, but without firing _storyDialogueBack, so the dialogue
  // is not announced.
  if (PlotTimeline* p = plot(); p && player()) p->recordDialogueTime(_DialogueID, _isFixed);
}

void RecordPoint::OnClipPause(const Context&) {
  if (PlotTimeline* p = plot(); p && player() && _isPlay) p->triggerFixedStoryDialogueEnd(_DialogueID, _noIdleAni);
}

void RecordPoint::bind(engine::TypeRegistry::Builder<RecordPoint>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_DialogueID", &RecordPoint::_DialogueID, Serialized);
  c.field("_isFixed", &RecordPoint::_isFixed, Serialized);
  c.field("_noIdleAni", &RecordPoint::_noIdleAni, Serialized);
}

void BubblePoint::OnClipStart(const Context&) {
  if (PlotTimeline* p = plot(); p && player())
    PlotTimeline::fire(p->_bubbleBack, {engine::Value(_BubbleID), engine::Value(_forceLeft)});
}

void BubblePoint::bind(engine::TypeRegistry::Builder<BubblePoint>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_BubbleID", &BubblePoint::_BubbleID, Serialized);
  c.field("_forceLeft", &BubblePoint::_forceLeft, Serialized);
}

void BuildingFinishPoint::OnClipStart(const Context&) {
  if (PlotTimeline* p = plot(); p && player()) PlotTimeline::fire(p->_buildingFinishBack);
}

void BuildingFinishPoint::bind(engine::TypeRegistry::Builder<BuildingFinishPoint>& c) { c.base<PTLBehaviourBase>(); }

void TemporaryShowPoint::OnClipStart(const Context&) {
  _isIn = true;
  // The flag goes first and the id second, the reverse of BubblePoint's order.
  if (PlotTimeline* p = plot(); p && player())
    PlotTimeline::fire(p->_temporaryShowBack, {engine::Value(_isShow), engine::Value(_temporaryId)});
}

void TemporaryShowPoint::bind(engine::TypeRegistry::Builder<TemporaryShowPoint>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_isShow", &TemporaryShowPoint::_isShow, Serialized);
  c.field("_temporaryId", &TemporaryShowPoint::_temporaryId, Serialized);
}

void HideSkip::OnClipStart(const Context&) {
  PlotTimeline* p = plot();
  if (!p || !player()) return;
  // Set only past the guard, so _showskip is not fired for a clip whose _hideskip never was.
  _isPlay = true;
  PlotTimeline::fire(p->_hideskip);
}

void HideSkip::OnClipPause(const Context&) {
  if (PlotTimeline* p = plot(); p && player() && _isPlay) PlotTimeline::fire(p->_showskip);
}

void HideSkip::bind(engine::TypeRegistry::Builder<HideSkip>& c) { c.base<PTLBehaviourBase>(); }

void PlayNextPoint::OnClipStart(const Context&) {
  if (player()) _isIn = true;
}

void PlayNextPoint::OnClipPause(const Context&) {
  // The signal belongs to the end of the clip; the start only arms it.
  if (PlotTimeline* p = plot(); p && player() && _isIn) PlotTimeline::fire(p->_playAndNext);
}

void PlayNextPoint::bind(engine::TypeRegistry::Builder<PlayNextPoint>& c) { c.base<PTLBehaviourBase>(); }

void EndPoint::OnClipStart(const Context&) {
  PlotTimeline* p = plot();
  if (!p || !player()) return;
  _isIn = true;
  // Completion is reported when the clip begins, while _endBack waits for its pause.
  p->triggerComplete();
}

void EndPoint::OnClipPause(const Context&) {
  // Iseffend is read at the pause, so a change made while the clip runs still counts; when it is
  // true, _endBack is not fired.
  if (PlotTimeline* p = plot(); p && player() && _isIn && !p->Iseffend) PlotTimeline::fire(p->_endBack);
}

void EndPoint::bind(engine::TypeRegistry::Builder<EndPoint>& c) { c.base<PTLBehaviourBase>(); }

void TimelineEndCallFun::OnClipStart(const Context&) {
  if (player()) _isIn = true;
}

void TimelineEndCallFun::OnClipPause(const Context&) {
  PlotTimeline* p = plot();
  if (!p || !player() || !_isIn) return;
  p->triggerPlayEnd();
  // Disarms the clip, so a further pause does nothing until another start.
  _isIn = false;
}

void TimelineEndCallFun::bind(engine::TypeRegistry::Builder<TimelineEndCallFun>& c) { c.base<PTLBehaviourBase>(); }

void GotoTime::OnClipStart(const Context&) {
  _isIn = true;
  engine::TimelinePlayer* pd = player();
  // The jump is made only from a playing timeline, so starting the clip on a stopped or paused one
  // does not set it running.
  if (!pd || !applicationRunning() || !pd->playing()) return;
  pd->setTime(_gotoTime);
  // Play follows setTime so that playback carries on from the new time: with _gotoTime 12, it
  // continues from 12.
  pd->Play();
}

void GotoTime::OnClipPause(const Context&) {
  // Asks for playback again at the clip's pause, here without testing whether the player is
  // playing.
  if (engine::TimelinePlayer* pd = player(); pd && _isIn) pd->Play();
}

void GotoTime::bind(engine::TypeRegistry::Builder<GotoTime>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_gotoTime", &GotoTime::_gotoTime, Serialized);
}

// This type and LoopPoint register no settings beyond those of the base.
void SkipToEnd::bind(engine::TypeRegistry::Builder<SkipToEnd>& c) { c.base<PTLBehaviourBase>(); }
void LoopPoint::bind(engine::TypeRegistry::Builder<LoopPoint>& c) { c.base<PTLBehaviourBase>(); }

void GuideDataCount::OnClipStart(const Context&) {
  const engine::Value arg(_gid);
  // The span points at the local value, which lives until the call returns; the single argument
  // needs no container.
  frame::ScriptBridge::call("DataCount", "SendFinishGuide", std::span<const engine::Value>(&arg, 1));
}

void GuideDataCount::bind(engine::TypeRegistry::Builder<GuideDataCount>& c) {
  c.base<PTLBehaviourBase>();
  c.field("_gid", &GuideDataCount::_gid, Serialized);
}

}  // namespace story
