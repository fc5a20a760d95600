// The loading screen of the start scene: resolves the game version, starts the facade, and shows the
// start-up's progress from named events — a paced bar, a download bar while update packages come in,
// and the mobile-data prompt — until the scripts report the last stage and it removes itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/ui/ui.h"
#include "frame/object_collection.h"

namespace delivery {

class GameLoading : public engine::Behaviour {
 public:
  // Widgets, set up in the scene. The prompt panel holds the title text at 1, the "yes" button at 2
  // and its text at 3, the "no" button at 4 and its text at 5, and the single "yes" button of a
  // mandatory update at 6 and its text at 7.
  engine::Ref<engine::RectTransform> bar;
  engine::Ref<engine::Image> headImage;
  engine::Ref<engine::Text> descriptionTxt;
  engine::Ref<frame::ObjectCollection> tipsPanel;
  engine::Ref<engine::Text> versionText;
  engine::Ref<engine::Text> LoadingTxt;
  engine::Ref<engine::Text> userIDTxt;
  engine::Ref<engine::Text> gameTipText;
  // Released with the screen.
  std::shared_ptr<engine::Sprite> texture;

  glm::vec2 size{0.0f, 0.0f};  // the bar's current width and height
  float maxWidth = 1024.7f;
  float minWidth = 85.0f;
  float changeWidth = 990.0f;
  float stepWidth0 = 60.0f;
  float stepWidth1 = 422.0f;
  float stepWidth2 = 791.0f;
  float speed = 4.0f;
  int step = -1;            // highest loading stage above 2 received
  int pauseStep = 0;        // current pacing step
  double lastPauseTime = 0; // game time of the last pacing step
  bool currDownload = false;
  int currDownloadZIPIndex = 0;
  int sumDownloadZIP = 0;
  int downloadZIPProgress = 0;
  bool isShowTips = false;
  bool isSelectYes = false;
  std::int64_t cdStartTime = 0;  // Unix seconds when the bar became full

  GameLoading() : Behaviour(UpdateHook) {}

  // The one loading screen, or null.
  static GameLoading* instance() { return this_.get(); }

  // Creation: counts the run in "Not_First_Login", sets the bar to its smallest width, places the
  // screen, hides the prompt, resolves and shows the game version, shows "Loading...".
  void Awake() override;
  // Starts the facade.
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // Registers the event listeners on the main bus (called from the game manager's creation).
  void init();

  void ProgressGrow(const engine::ValueList& values);
  void RemoveLoading(const engine::ValueList& values);
  void OnLoading(const engine::ValueList& values);
  void OnDownloadZIP(const engine::ValueList& values);
  void RefreshDownloadZIPProgress(const engine::ValueList& values);
  void ShowTips(const engine::ValueList& values);
  void ShowUID(const engine::ValueList& values);
  void ShowGameTip(const engine::ValueList& values);

  // From the platform side: stores the age-gate state / only logs.
  void OnDataReceive(const std::string& text);
  void OnDataReceive2(const std::string& text);

  // What the screen shows, for the terminal view: the bar's fraction of maxWidth, the download text,
  // the version text.
  float progress() const;
  std::string description() const;
  std::string version() const;
  // True once the end of loading has run.
  bool ended() const { return ended_; }

  static void bind(engine::TypeRegistry::Builder<GameLoading>& c);

 private:
  void setWidth(float width);
  void showOrnament();
  void pace();
  void finish();
  void closeTips();
  void answerTips(int answer);
  void removeListeners();
  template <class T>
  T* panelItem(int index) const;

  static inline engine::Ref<GameLoading> this_;
  double createdAt_ = 0;
  bool listening_ = false;
  bool ended_ = false;
  std::string titleTemplate_;
};

// Registers GameLoading and its entry in the game manager's service table.
void registerLoadingTypes();

}  // namespace delivery
