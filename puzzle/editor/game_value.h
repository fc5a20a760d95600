// The level editor's shared state: the notifications its panels talk through, the current level,
// tool and view, and the icon tables that map an item of each kind to its sprite and colour.
// Process-wide and separate from the board's puzzle::GameValue. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <unordered_map>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/ui/ui.h"
#include "puzzle/editor/change_type.h"
#include "puzzle/editor/notification.h"

namespace lc {

// A weighted door's weights: item id -> weight. Shared between the grid that owns the door and the
// weight panel that edits it.
using WeightTable = std::map<int, int>;
using WeightTablePtr = std::shared_ptr<WeightTable>;

// One kind's icons: sprites by item id, colours by item id (filed under id + 10000).
struct IconTable {
  std::unordered_map<int, std::shared_ptr<engine::Sprite>> sprites;
  std::unordered_map<int, engine::Color> colors;
};

struct GameValue {
  // ---- notifications, with their arguments ----
  // Add a view of h rows and w columns at row y, column x.
  static inline Notification<int, int, int, int> onCreateView;
  // The scroll step of screen `index` became `num`.
  static inline Notification<bool, int, int> onScrollSceneView;
  static inline Notification<> onAddScrollSceneView;
  // The current tool became (kind, id); (empty, -1) is no tool.
  static inline Notification<ChangeType, int> onClickIcon;
  // A new group or view of the kind was created.
  static inline Notification<ChangeType, int> onCreateIcon;
  // The brick configuration table is available.
  static inline Notification<const engine::Value&> onDataLoadComplete;
  // The pointer entered cell (y, x) of view `index` (the last value is not used).
  static inline Notification<int, int, int, int> onPointEnter;
  static inline Notification<int> onChangeView;
  // Open the weight editor on a weighted door's table; nothing: on the level's weight teams.
  static inline Notification<WeightTablePtr> showWeightView;
  static inline Notification<engine::GameObject*> showSquareView;
  static inline Notification<int> onDeleteView;
  // A view's rectangle (x, y, width, height) was selected.
  static inline Notification<int, int, int, int> onClickViewIcon;
  static inline Notification<> onCreateLevel;
  static inline Notification<> onLoadingLevel;

  // ---- state ----
  static constexpr int SQUARE_SIZE = 45;
  static inline int level = 0;
  // The current tool.
  static inline ChangeType type = ChangeType::empty;
  static inline int id = -1;
  static inline bool isSpecial = false;
  // The current view.
  static inline int index = 0;

  // ---- icon tables, one per kind 1..11 ----
  static inline IconTable TREANSMIT_ICON, ROAD_ICON, DOOR_ICON, MAP_ICON, SQUARE_ICON, LOCK_ICON, VIEW_ICON,
      BOTTOM_ICON, OBSTACLE_ICON, Mark_ICON, decoration_ICON;
  // The table of a kind; null outside 1..11.
  static IconTable* table(int ct);

  // Stores the sprite under `id` (nothing kept for a missing sprite); kinds outside 1..11 are ignored.
  static void AddIcon(int ct, int id, std::shared_ptr<engine::Sprite> img);
  static void AddIcon(int ct, int id, engine::Color color);
  static std::shared_ptr<engine::Sprite> GetIcon(int ct, int id);
  // White for kinds outside 1..11; the stored colour; otherwise fully transparent.
  static engine::Color GetColor(int ct, int id);
  static std::shared_ptr<engine::Sprite> GetIcon(ChangeType ct, int id) { return GetIcon(static_cast<int>(ct), id); }
  static engine::Color GetColor(ChangeType ct, int id) { return GetColor(static_cast<int>(ct), id); }

  // A new image under `parent` at local position zero and scale one, named after its sibling index,
  // in a random opaque colour. The colours come from a generator with a fixed seed, so a run of the
  // editor draws the same colours each time.
  static engine::GameObject* CreateRandomColorImage(engine::GameObject* parent);

  // Makes (kind, id, special) the current tool; raises nothing.
  static void setTool(ChangeType t, int toolId, bool special);

  // Back to the start state: no level, no tool, view 0, empty icon tables, the colour generator
  // reseeded. Subscriptions stay.
  static void reset();

  static void bind(engine::TypeRegistry::Builder<GameValue>& c);

 private:
  static std::mt19937& colorRandom();
};

}  // namespace lc
