// Characters of the town: a role plays its named clips on its skin (the child object whose clip
// animation component holds them) and can be equipped, that is moved onto an attachment point of a
// piece of equipment, and put back. A walker's role moves only its skin.
#pragma once

#include <optional>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/animation/animation.h"
#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"

namespace town {

class Role : public engine::Behaviour {
 public:
  Role() : Behaviour(NoFrameHooks) {}

  std::string _path;                  // the role's name key
  engine::Ref<engine::Animation> _skin;
  glm::vec3 _oldPosition{0};
  glm::quat _oldRotation{1, 0, 0, 0};
  engine::Ref<engine::Transform> _oldParent;
  float _animtime = 0;                // length of the last looped clip

  // Loads / plays the visitor animation "youke_<_path>_<type>".
  void load(const std::string& type);
  void play(const std::string& type, bool isyk);
  // Adds the clip `type` to the skin: from the scripts' ViewFactory.load(type), else from the
  // built-in resource "Anims/<_path>_skin/<type>". Nothing when the skin holds it already.
  void loadAnim(const std::string& type);
  // `isyk`: plays the clip at once; otherwise loops it, records its length and cross-fades to it.
  void playAnim(const std::string& type, bool isyk);
  // Stops every clip of the skin.
  void puase();

  virtual void toEquip(engine::Transform* p, bool islocal);
  virtual void toEquip(engine::Transform* p, glm::vec3 pos, glm::vec3 rota, glm::vec3 scale, bool islocal);
  virtual void reset();

  float AnimTime() const { return _animtime; }
  engine::Animation* skin() const { return _skin.get(); }
  bool equipped() const { return equipped_; }

  static void bind(engine::TypeRegistry::Builder<Role>& c);

 protected:
  bool equipped_ = false;
};

// The recorded local placement of a walker's skin.
struct OldData {
  engine::Ref<engine::GameObject> go;
  glm::vec3 oldPosition{0};
  glm::quat oldRotation{1, 0, 0, 0};
  glm::vec3 oldScale{1};
  engine::Ref<engine::Transform> oldParent;
  bool empty() const { return !go.id() && !oldParent.id(); }
};

class PlayerRole : public Role {
 public:
  engine::Ref<engine::GameObject> effectObj;
  OldData _oldData;

  void toEquip(engine::Transform* p, bool islocal) override;
  void toEquip(engine::Transform* p, glm::vec3 pos, glm::vec3 rota, glm::vec3 scale, bool islocal) override;
  void reset() override;
  const std::string& GetName() const { return _path; }
  engine::GameObject* GetEffectObj() const { return effectObj.get(); }

  static void bind(engine::TypeRegistry::Builder<PlayerRole>& c);

 private:
  void record();
};

}  // namespace town
