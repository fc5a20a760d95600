/*
 * Takes a walker from a script's order to its arrival, and sorts its skin in depth while it
 * touches sorting areas and other walkers. Move and ResetMove set the target and flags before they
 * search a path; OnTargetReached ends the walk, turns the skin and calls the scripts back. The
 * trigger callbacks hold the walker's own z at 0 and move the skin's z within three bands, 0 to
 * -6, -8 to -14 and -30 to -24, a lower z being further in front. While playingTL is set, new
 * walks are refused and the callbacks leave the depth alone.
 */
#include "town/player.h"

#include <algorithm>
#include <cmath>

#include "engine/core/world.h"
#include "engine/core/log.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "frame/lua_helper.h"
#include "town/town_support.h"

namespace town {

namespace {

// Facing for a direction in the plane: 450 − its angle in degrees (0..360).
float facingOf(glm::vec2 d) {
  // atan2 gives -180 to 180, and adding 360 to negatives makes that 0 to 360. Straight right is 0
  // and gives 450, the same turn as 90; straight up gives 360; straight down is -90, so 270, and
  // gives 180.
  float a = glm::degrees(std::atan2(d.y, d.x));
  if (a < 0) a += 360;
  return 450 - a;
}

bool isSortingArea(const engine::Collider2D* c, bool byNameToo) {
  const engine::GameObject* go = c ? c->gameObject() : nullptr;
  if (!go || !c->isTrigger) return false;
  return go->tag() == "SetOrder" || (byNameToo && go->name().rfind("SetOrder", 0) == 0);
}

// Where a sorting area's skin band changes: its world y less half its box's height (local scale).
float lowerEdge(const engine::Collider2D* area) {
  // A collider that is not a box counts as having no height, so its edge is its own y. A box of
  // height 3 at y 2 with scale 1 has its edge at 2 - 1.5 = 0.5.
  const engine::Transform* t = area->transform();
  const auto* box = dynamic_cast<const engine::BoxCollider2D*>(area);
  const float height = box ? box->size.y : 0.0f;
  return t->position().y - 0.5f * height * t->localScale().y;
}

// Holds the skin as a Ref taken by value, because the wait outlives the caller and the skin may be
// destroyed before it ends; then nothing is turned.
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
  // Shared by every walker. A new value reaches a skin only when roleResetZ or the leaving of a
  // sorting area next places it.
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
  c.method("SetTransparency", &Player::SetTransparency);
  c.method("OnTransparency1", &Player::OnTransparency1);
}

Player::~Player() = default;

void Player::OnDestroy() {
  // The bus holds a callback bound to this object, so it has to be removed before the object goes,
  // with the same member and object that Start registered.
  if (frame::EventManager* bus = bus_.get())
    bus->removeListener("Transparency1", frame::ManyParamsAction::member<&Player::OnTransparency1>(this));
}

void Player::Start() {
  enableRotation = true;
  rotationIn2D = true;
  box2D = gameObject()->GetComponent<engine::Collider2D>();
  _playerRole = gameObject()->GetComponent<PlayerRole>();
  // roleResetZ raises this flag when it finds no skin, as happens before the role is looked up.
  // The postponed request is carried out here, so it must follow the lookup above.
  if (resetZ) roleResetZ();
  if (PlayerDialogPos* anchor = UIHeadDialogTran.get()) {
    markX = anchor->posX;
    markY = anchor->posY;
  }
  bus_ = frame::LuaHelper::GetEventManager();
  if (frame::EventManager* bus = bus_.get())
    bus->addListener("Transparency1", frame::ManyParamsAction::member<&Player::OnTransparency1>(this));
}

// Asks the role on each call, so a replaced skin is picked up at once. The result is null without
// a role or skin, and callers must check for that.
engine::Transform* Player::skinTransform() const {
  const PlayerRole* r = _playerRole.get();
  const engine::Animation* skin = r ? r->skin() : nullptr;
  return skin ? skin->transform() : nullptr;
}

void Player::Move(glm::vec2 v2, glm::vec2 _facePos) {
  // A held walker refuses the order, and its earlier target and facing point stay as they were.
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
  // Cleared before the hold is checked, so even a refused call drops the facing point of an
  // earlier Move.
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
  // The walk is dropped rather than suspended: the old destination is overwritten with the
  // walker's own position.
  targetPosition = glm::vec2(tr_ ? tr_->position() : glm::vec3(0));
}

glm::vec3 Player::GetFeetPosition() {
  PlayerDialogPos* anchor = UIHeadDialogTran.get();
  if (anchor && markX != -999) {
    // The bubble anchor follows the camera's zoom; the same point starts every search.
    const engine::Camera* cam = engine::Camera::main();
    // At an orthographic size of 3.5 the anchor sits at its authored place. At 4.5, k is 1 and it
    // moves by -0.232 in x and -0.276 in y.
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
    // Cleared before the action runs, since the action may call Move with a new facing point that
    // a later clearing would erase. The flags are lowered first for the same reason. The action
    // stays set and is called again on the next arrival.
    facePos = glm::vec2(0);
  }
  invoke(action);
}

void Player::setlocalEulerAngles(float angle) {
  // Looked up again here so that the call also works before Start has run.
  _playerRole = gameObject()->GetComponent<PlayerRole>();
  faceSkin(angle);
}

void Player::setBoxCollider2DEnabled(bool bo) {
  if (engine::Collider2D* c = box2D.get()) c->setEnabled(bo);
}

void Player::SetIsMonitorOrder(bool bo) {
  // playingTL and isSetOrder are kept opposite, so asking for the state already in force changes
  // nothing, not even z.
  if (bo == !playingTL) return;
  playingTL = !bo;
  isSetOrder = bo;
  const glm::vec3 p = tr_->position();
  tr_->setPosition({p.x, p.y, 0});
}

void Player::setPlayerRoleSkinZ(float z) {
  if (playingTL) return;
  // The walker's own z is set first, because moving it afterwards would carry the skin under it
  // away from the z given. Unlike setSkinZ, this puts no upper limit on z.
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
  // The local z has the last word: under a parent whose z is not 0, the walker ends in the
  // parent's plane and not at world z 0.
  const glm::vec3 l = tr_->localPosition();
  tr_->setLocalPosition({l.x, l.y, 0});
  resetZ = false;
}

void Player::ownZToZero() {
  const glm::vec3 p = tr_->position();
  tr_->setPosition({p.x, p.y, 0});
}

void Player::setSkinZ(float z) {
  engine::Transform* skin = skinTransform();
  if (!skin) return;
  // A skin never comes in front of the plane of its walkers' feet from behind it: z above 0 is 0.
  z = std::min(z, 0.0f);
  const glm::vec3 s = skin->position();
  skin->setPosition({s.x, s.y, z});
}

Player* Player::noteWalker(const engine::Collider2D* other) {
  Player* w = other->gameObject()->GetComponent<Player>();
  if (!w || w == this) return w == this ? nullptr : w;
  // Walkers are told apart by playerId, not by object, so one whose id is already listed is
  // returned without being added. Entries whose walker is gone are passed over.
  for (const auto& ref : allBoxColliderPlayer)
    if (const Player* known = ref.get(); known && known->playerId == w->playerId) return w;
  allBoxColliderPlayer.emplace_back(w);
  return w;
}

void Player::OnTriggerEnter2D(engine::Collider2D* other) {
  if (playingTL || !other || !tr_) return;
  ownZToZero();
  if (isSortingArea(other, true)) {
    currIsSetOrder = true;
    setOrderObj = other->gameObject();
    // The point 0.6 below the walker's position is compared with the edge. With the edge at 0.5, a
    // walker at y 1.2 gets 0 (behind) and one at y 1.0 gets -30 (in front).
    setSkinZ(tr_->position().y - 0.6f > lowerEdge(other) ? 0.0f : -30.0f);
  }
  noteWalker(other);
}

void Player::OnTriggerStay2D(engine::Collider2D* other) {
  if (playingTL || !other || !tr_) return;
  ownZToZero();
  const float y = tr_->position().y;
  if (isSortingArea(other, false)) {
    setOrderObj = other->gameObject();
    // Contact with walkers spreads skins over 0 to -6 or -30 to -24, and the snap must not undo
    // that. Above the edge, -6 is kept and -8 becomes 0; below it, -24 is kept and -8 becomes -30.
    const float g = skinZ();
    const float h = lowerEdge(other);
    // Snap into the band for this side of the edge unless already near it.
    if (y - 0.6f > h && std::abs(g) > 5) setSkinZ(g > -6.5f && g <= 0 ? g : 0.0f);
    if (y - 0.6f <= h && std::abs(-30 - g) > 5) setSkinZ(g >= -30 && g <= -20 ? g : -30.0f);
  }
  if (!other->gameObject()->GetComponent<Player>()) return;
  noteWalker(other);
  // Among walkers in contact: the band of the first one in a sorting area (or the lowest skin), and
  // a step of 1.5 for each walker above (behind) or below (in front).
  float a = skinZ();
  // A walker that is itself in a sorting area picks the band by its own skin z; the others are
  // then only counted.
  bool settled = currIsSetOrder;
  int above = 0, below = 0;
  for (const auto& ref : allBoxColliderPlayer) {
    const Player* w = ref.get();
    if (!w) continue;
    if (!settled) {
      if (w->currIsSetOrder) {
        a = w->skinZ();
        settled = true;
      } else {
        a = std::min(a, w->skinZ());
      }
    }
    // A walker at exactly the same y counts on neither side.
    const float wy = w->transform()->position().y;
    if (wy > y) ++above;
    else if (wy < y) ++below;
  }
  float z;
  // Each result lies inside the band that chose it, so repeated contacts do not make the skin jump
  // between bands. With a = -10 and two walkers above, z is -8 - 3 = -11; with a = -30 and one
  // below, it is -28.5. From four walkers on, the step stops growing.
  if (a > -6.5f) z = above < 5 ? -1.5f * static_cast<float>(above) : -6.0f;
  else if (a < -20) z = below < 5 ? -30 + 1.5f * static_cast<float>(below) : -24.0f;
  else z = above < 5 ? -8 - 1.5f * static_cast<float>(above) : -14.0f;
  setSkinZ(z);
}

void Player::OnTriggerExit2D(engine::Collider2D* other) {
  if (playingTL || !other || !tr_) return;
  const engine::Collider2D* own = box2D.get();
  // The skin returns to its resting place only on leaving the area recorded last. While the
  // walker's own collider is disabled, both the record and the depth are kept.
  if (setOrderObj && setOrderObj.get() == other->gameObject() && own && own->isActiveAndEnabled()) {
    setOrderObj = nullptr;
    ownZToZero();
    if (engine::Transform* skin = skinTransform()) skin->setLocalPosition(SKIN_POSITION);
    const glm::vec3 l = tr_->localPosition();
    tr_->setLocalPosition({l.x, l.y, 0});
  }
  if (const Player* w = other->gameObject()->GetComponent<Player>())
    std::erase_if(allBoxColliderPlayer, [&](const engine::Ref<Player>& r) { return r.get() == w; });
  if (isSortingArea(other, true)) currIsSetOrder = false;
}

void Player::fade(float value, bool logEach) {
  for (const auto& ref : matArr) {
    engine::GameObject* go = ref.get();
    if (!go) continue;
    auto* model = go->GetComponent<engine::SkinnedMeshRenderer>();
    // Models without materials are skipped before materials() is asked for the renderer's own
    // copies, which are the ones changed.
    if (!model || model->sharedMaterials().empty()) continue;
    if (logEach) engine::log::info("{}", go->name());
    for (const auto& m : model->materials())
      if (m) m->SetFloat("_Transparency", value);
  }
}

void Player::OnTransparency1(const engine::ValueList&) { fade(1, true); }

void Player::SetTransparency(float num) { fade(num, false); }

// playerId becomes 0 here, not the 2 a new walker starts with. Movement, facing point and depth
// flags are left as they are.
void Player::ResetPlayer() {
  playerState = lastPlayerState = interactiveObjId = playerId = 0;
  allBoxColliderPlayer.clear();
}

}  // namespace town
