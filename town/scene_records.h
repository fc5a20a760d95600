// The records the town scene is built of, which the scripts read: blocks (`VBlock`) of groups
// (`VGroup`: a building or decoration with its task, skin and interaction settings), cells (`VCell`)
// and elements (`Element`); and small scene helpers: lazily made views (`ARViewList`, `GroupView`),
// the camera shake, the advertising button and a click tag.
#pragma once

#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/renderer.h"
#include "town/interactive_objects.h"
#include "ui/auto_refresh_view.h"

namespace town {

class VGroup : public engine::Behaviour {
 public:
  VGroup() : Behaviour(NoFrameHooks) {}
  int _itemID = 0;
  bool _isCanInteractive = false;
  int blockIndex = 0;
  int _skinId = 0;
  int _id = 0;
  int _taskID = 0;
  int _stage = 0;
  std::vector<engine::Ref<TouchInteraction>> allInteractiveTag;
  std::string _showTaskId;
  std::string _hideTaskId;
  bool _priority = false;
  int temporaryId = 0;
  bool cancelNoShow = false;
  engine::Ref<engine::Transform> buildCDPos;

  // "0" when the field is empty.
  std::string ShowTaskId() const { return _showTaskId.empty() ? "0" : _showTaskId; }
  std::string HideTaskId() const { return _hideTaskId.empty() ? "0" : _hideTaskId; }
  engine::Transform* GetBuildCDPos() const { return buildCDPos.get(); }
  static void bind(engine::TypeRegistry::Builder<VGroup>& c);
};

class VBlock : public engine::Behaviour {
 public:
  VBlock() : Behaviour(NoFrameHooks) {}
  int _id = 0;
  std::vector<engine::Ref<VGroup>> _groupList;
  std::vector<engine::Ref<engine::Renderer>> _modelList;
  std::vector<engine::Ref<engine::SkinnedSpriteRenderer>> _boneList;
  static void bind(engine::TypeRegistry::Builder<VBlock>& c);
};

class VCell : public engine::Behaviour {
 public:
  VCell() : Behaviour(NoFrameHooks) {}
  int _type = 0;
  std::string _path;
  std::string _id;
  static void bind(engine::TypeRegistry::Builder<VCell>& c);
};

class Element : public engine::Behaviour {
 public:
  Element() : Behaviour(NoFrameHooks) {}
  int _id = 0;
  bool _isCanChangeSkin = true;
  engine::Ref<engine::GameObject> _PreviewObj;
  std::vector<engine::Ref<engine::SpriteRenderer>> spriteRenderers;
  void SetPreviewObjActive(bool bo);
  engine::GameObject* getPreviewObj() const { return _PreviewObj.get(); }
  static void bind(engine::TypeRegistry::Builder<Element>& c);
};

// A view whose real object is a copy of the template its path names (loaded on demand).
class GroupView : public ui::AutoRefreshView {
 public:
  static void bind(engine::TypeRegistry::Builder<GroupView>& c);

 protected:
  engine::GameObject* createView() override;
};

// A list of lazily made views, shown while their placeholder is active and hidden when it is not.
class ARViewList : public engine::Behaviour {
 public:
  ARViewList() : Behaviour(NoFrameHooks) {}
  std::vector<engine::Ref<ui::AutoRefreshView>> _viewList;
  // Each view active in the scene and not yet real is shown (and replaced in the list by what shows
  // it); each inactive real one is hidden (replaced likewise).
  void refresh();
  // Shows the placeholders whose full path begins some entry of `paths` (the list is not changed).
  void refresh(const std::vector<std::string>& paths);
  // Whether some entry of `paths` begins with the node's full path from the scene root ("a/b/c").
  static bool isPath(const engine::Transform* tran, const std::vector<std::string>& paths);
  static void bind(engine::TypeRegistry::Builder<ARViewList>& c);
};

// Shakes its camera's viewport while the class-wide switch is on, for `shakeTime` seconds.
template <int Tenths>
class CameraShakeOf : public engine::Behaviour {
 public:
  CameraShakeOf() : Behaviour(UpdateHook) {}
  float shakeTime = 0, fps = 20, frameTime = 0, shakeDelta = 0.005f;
  engine::Ref<engine::Camera> cam;
  // True starts a shake; one started while one runs only continues it.
  static inline bool isshakeCamera = false;
  void Start() override { restart(); }
  void Update() override;
  static void bind(engine::TypeRegistry::Builder<CameraShakeOf>& c);

 private:
  void restart();
};
using CameraShakeEffect = CameraShakeOf<15>;
// The same with a 2-second shake; nothing in the host sets its switch.
using CameraShake = CameraShakeOf<20>;

class ADButton : public engine::Behaviour {
 public:
  ADButton() : Behaviour(NoFrameHooks) {}
  // Bound to the button: the platform bridge's advertisement.
  void onADButtonOfClick();
  static void bind(engine::TypeRegistry::Builder<ADButton>& c);
};

class ClickGame : public engine::Behaviour {
 public:
  ClickGame() : Behaviour(NoFrameHooks) {}
  int _clicktag = 0;
  static void bind(engine::TypeRegistry::Builder<ClickGame>& c);
};

}  // namespace town
