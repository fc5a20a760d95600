#include "town/player.h"

#include <cmath>

#include "engine/core/world.h"
#include "engine/render/camera.h"
#include "town/town_support.h"

namespace town {

namespace {

// Facing for a direction in the plane: 450 − its angle in degrees (0..360).
float facingOf(glm::vec2 d) {
  float a = glm::degrees(std::atan2(d.y, d.x));
  if (a < 0) a += 360;
  return 450 - a;
}

engine::Routine later(engine::Ref<engine::Transform> skin, float y) {
  co_await engine::WaitSeconds{0.1};
  if (engine::Transform* s = skin.get()) s->setLocalEulerAngles({0, y, 0});
}

}  // namespace

void PlayerDialogPos::bind(engine::TypeRegistry::Builder<PlayerDialogPos>& c) {
  c.base<engine::Behaviour>().script();
  c.field("posX", &PlayerDialogPos::posX);
  c.field("posY", &PlayerDialogPos::posY);
}

void Player::bind(engine::TypeRegistry::Builder<Player>& c) {
  using engine::Script;
  using engine::Serialized;
  c.base<PathMover>().script();
  c.field("playerId", &Player::playerId, Serialized);
  c.field("playerNameStr", &Player::playerNameStr, Serialized);
  c.field("matArr", &Player::matArr, Serialized);
  c.field("UIHeadDialogTran", &Player::UIHeadDialogTran, Serialized);
  c.field("qipao", &Player::qipao);
  c.property("PlayerState", [](const Player* p) { return p->playerState; }, [](Player* p, int v) { p->playerState = v; });
  c.property("LastPlayerState", [](const Player* p) { return p->lastPlayerState; },
             [](Player* p, int v) { p->lastPlayerState = v; });
  c.property("InteractiveObjId", [](const Player* p) { return p->interactiveObjId; },
             [](Player* p, int v) { p->interactiveObjId = v; });
  c.property("PlayerId", [](const Player* p) { return p->playerId; }, [](Player* p, int v) { p->playerId = v; });
  c.property("PlayerNameStr", [](const Player* p) { return p->playerNameStr; },
             [](Player* p, std::string v) { p->playerNameStr = std::move(v); });
  c.staticProperty("SKIN_POSITION", [] { return Player::SKIN_POSITION; }, [](glm::vec3 v) { Player::SKIN_POSITION = v; });
  c.method("Move", &Player::Move);
  c.method("ResetMove", &Player::ResetMove);
  c.method("PauseMove", &Player::PauseMove);
  c.method("GetFeetPosition", &Player::GetFeetPosition);
  c.method("OnTargetReached", &Player::OnTargetReached);
  c.method("setlocalEulerAngles", &Player::setlocalEulerAngles);
  c.method("setTargetReachedAction", &Player::setTargetReachedAction);
  c.method("setBoxCollider2DEnabled", &Player::setBoxCollider2DEnabled);
  c.method("SetIsMonitorOrder", &Player::SetIsMonitorOrder);
  c.method("GetIsMonitorOrder", &Player::GetIsMonitorOrder);
  c.method("setPlayerRoleSkinZ", &Player::setPlayerRoleSkinZ);
  c.method("getPlayerRoleSkinZ", &Player::getPlayerRoleSkinZ);
  c.method("roleResetZ", &Player::roleResetZ);
  c.method("GetPlayerRolePos", &Player::GetPlayerRolePos);
  c.method("SetSpeed", &Player::SetSpeed);
  c.method("GetcurrIsSetOrder", &Player::GetcurrIsSetOrder);
  c.method("ResetPlayer", &Player::ResetPlayer);
}

void Player::Start() {
  enableRotation = true;
  rotationIn2D = true;
  box2D = gameObject()->GetComponent<engine::Collider2D>();
  _playerRole = gameObject()->GetComponent<PlayerRole>();
  if (resetZ) roleResetZ();
  if (PlayerDialogPos* anchor = UIHeadDialogTran.get()) {
    markX = anchor->posX;
    markY = anchor->posY;
  }
}

engine::Transform* Player::skinTransform() const {
  const PlayerRole* r = _playerRole.get();
  const engine::Animation* skin = r ? r->skin() : nullptr;
  return skin ? skin->transform() : nullptr;
}

void Player::Move(glm::vec2 v2, glm::vec2 _facePos) {
  if (playingTL) {
    canSearch = canMove = false;
    return;
  }
  facePos = _facePos;
  isReset = false;
  targetPosition = v2;
  canSearch = canMove = enableRotation = true;
  SearchPath();
}

void Player::ResetMove(glm::vec2 v2) {
  isReset = true;
  facePos = glm::vec2(0);
  if (playingTL) {
    canSearch = canMove = false;
    return;
  }
  enableRotation = false;
  canSearch = canMove = true;
  targetPosition = v2;
  SearchPath();
}

void Player::PauseMove() {
  canSearch = canMove = false;
  facePos = glm::vec2(0);
  targetPosition = glm::vec2(tr_ ? tr_->position() : glm::vec3(0));
}

glm::vec3 Player::GetFeetPosition() {
  PlayerDialogPos* anchor = UIHeadDialogTran.get();
  if (anchor && markX != -999) {
    // The bubble anchor follows the camera's zoom; the same point starts every search.
    const engine::Camera* cam = engine::Camera::main();
    const float k = (cam ? cam->orthographicSize : 0.0f) - 3.5f;
    anchor->transform()->setLocalPosition({markX - 0.232f * k, markY - 0.276f * k, 0});
    return anchor->transform()->position();
  }
  return tr_ ? tr_->position() : glm::vec3(0);
}

void Player::faceSkin(float y) {
  engine::Transform* skin = skinTransform();
  if (!skin) return;
  skin->setLocalEulerAngles({0, y, skin->localEulerAngles().z});
  engine::World::current().routines().start(later(skin, y), this);
}

void Player::OnTargetReached() {
  canSearch = canMove = false;
  if (facePos != glm::vec2(0)) {
    const float facing = facingOf(facePos - glm::vec2(tr_->position()));
    if (skinTransform()) faceSkin(facing);
    facePos = glm::vec2(0);
  }
  invoke(action);
}

void Player::setlocalEulerAngles(float angle) {
  _playerRole = gameObject()->GetComponent<PlayerRole>();
  faceSkin(angle);
}

void Player::setBoxCollider2DEnabled(bool bo) {
  if (engine::Collider2D* c = box2D.get()) c->setEnabled(bo);
}

void Player::SetIsMonitorOrder(bool bo) {
  if (bo == !playingTL) return;
  playingTL = !bo;
  isSetOrder = bo;
  const glm::vec3 p = tr_->position();
  tr_->setPosition({p.x, p.y, 0});
}

void Player::setPlayerRoleSkinZ(float z) {
  if (playingTL) return;
  const glm::vec3 p = tr_->position();
  tr_->setPosition({p.x, p.y, 0});
  if (engine::Transform* skin = skinTransform()) {
    const glm::vec3 s = skin->position();
    skin->setPosition({s.x, s.y, z});
  }
}

float Player::getPlayerRoleSkinZ() const {
  const engine::Transform* skin = skinTransform();
  return skin ? skin->position().z : 0.0f;
}

glm::vec3 Player::GetPlayerRolePos() const {
  const engine::Transform* skin = skinTransform();
  return skin ? skin->position() : glm::vec3(0);
}

void Player::roleResetZ() {
  engine::Transform* skin = skinTransform();
  if (!skin) {
    resetZ = true;
    return;
  }
  const glm::vec3 p = tr_->position();
  tr_->setPosition({p.x, p.y, 0});
  skin->setLocalPosition(SKIN_POSITION);
  const glm::vec3 l = tr_->localPosition();
  tr_->setLocalPosition({l.x, l.y, 0});
  resetZ = false;
}

void Player::ResetPlayer() {
  playerState = lastPlayerState = interactiveObjId = playerId = 0;
  allBoxColliderPlayer.clear();
}

}  // namespace town
