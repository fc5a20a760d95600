// A UI component that shows the picture whose file the platform names under "K9_IMG_PATH": it
// follows the stored path every frame and loads a new picture into its image when the path changes.
#pragma once

#include <string>

#include "engine/core/object.h"
#include "engine/core/routine.h"
#include "engine/core/type_registry.h"
#include "engine/ui/ui.h"

namespace platform {

class LoadDynamicIcon : public engine::Behaviour {
 public:
  LoadDynamicIcon() : Behaviour(UpdateHook) {}

  // The path of the picture shown or being loaded.
  std::string currentIcon;
  // True once a load has finished, whether it succeeded or not.
  bool isFirst = false;
  // The image that shows the picture (set in the UI layout).
  engine::Ref<engine::Image> dynmicImg;

  void Start() override;
  void Update() override;
  void OnDestroy() override;
  // Loads `currentIcon` now (a load still on its way is dropped).
  void onLoadImg();

  // True while a load has not finished.
  bool loading() const { return loading_ != 0; }

  static void bind(engine::TypeRegistry::Builder<LoadDynamicIcon>& c);

 private:
  void startLoad();
  engine::Routine load(std::string path);
  engine::RoutineId loading_ = 0;
};

}  // namespace platform
