#include "puzzle/editor/change_type.h"

namespace lc {

namespace {
// Board layer by kind, for the kinds 0..11.
constexpr int kLayerOf[] = {-1, -1, -1, -1, 3, 2, 0, -1, 4, 1, 5, 6};
// Kind by board layer 0..6.
constexpr int kKindOf[] = {6, 9, 5, 4, 8, 10, 11};
}  // namespace

int ToGameLayer(int ct) { return ct >= 0 && ct <= 11 ? kLayerOf[ct] : -1; }

int LayerToChangeType(int layer) { return layer >= 0 && layer <= 6 ? kKindOf[layer] : -1; }

}  // namespace lc
