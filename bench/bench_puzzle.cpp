// The board's elimination pass: every cell of the current view tested with canMove and, when it holds
// a movable piece of one colour, eliminated — through the board operations, against the same pass
// over a plain array of the same layers.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/support/compare.h"
#include "engine/core/value.h"
#include "puzzle/game_value.h"
#include "puzzle/puzzle_types.h"

namespace {

constexpr int kWidth = 11;
constexpr int kHeight = 900;  // 100 views of 9 rows
constexpr int kViewRows = 9;

// Pieces cycle through six colours; every seventh cell holds a lock of 3.
int pieceAt(int r, int c) { return (r * kWidth + c) % 6 + 1; }
int lockAt(int r, int c) { return (r * kWidth + c) % 7 == 0 ? 3 : 0; }

class LayersCallable : public engine::Callable {
 public:
  explicit LayersCallable(engine::Value layers) : layers_(std::move(layers)) {}
  std::vector<engine::Value> call(std::span<const engine::Value>) const override { return {layers_}; }
  bool equals(const engine::Callable& o) const override { return &o == this; }
  bool alive() const override { return true; }

 private:
  engine::Value layers_;
};

void loadBoard() {
  engine::ValueList layers;
  for (int k = 0; k < 7; ++k) {
    engine::ValueList rows;
    for (int r = 0; r < kHeight; ++r) {
      engine::ValueList row;
      for (int c = 0; c < kWidth; ++c) row.emplace_back(k == 2 ? pieceAt(r, c) : k == 0 ? lockAt(r, c) : 0);
      rows.emplace_back(std::move(row));
    }
    layers.emplace_back(std::move(rows));
  }
  engine::ValueMap level;
  level.emplace_back("levelType", "1");
  level.emplace_back("width", kWidth);
  level.emplace_back("height", kHeight);
  level.emplace_back("dataList", engine::CallablePtr(std::make_shared<LayersCallable>(engine::Value(std::move(layers)))));
  puzzle::GameValue::initLevelData(engine::Value(std::move(level)));
}

// One pass over every view: eliminate the movable pieces of colour 3, then put them back.
void BM_EliminationPassBoard(benchmark::State& state) {
  puzzle::registerPuzzleTypes();
  loadBoard();
  using G = puzzle::GameValue;
  for (auto _ : state) {
    int eliminated = 0;
    for (int v = 0; v < kHeight / kViewRows; ++v) {
      G::GAME_SIZE = {0, v * kViewRows, kWidth, kViewRows};
      for (int y = 0; y < kViewRows; ++y)
        for (int x = 0; x < kWidth; ++x)
          if (G::canMove(y, x) && G::EqualsID(2, 3, y, x)) {
            G::eliminate(y, x);
            G::SetData(2, 3, y, x);
            ++eliminated;
          }
    }
    benchmark::DoNotOptimize(eliminated);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_EliminationPassBoard);

// The same pass over plain arrays of the three layers it reads, with the same tests written inline.
void BM_EliminationPassPlainArray(benchmark::State& state) {
  std::vector<int> pieces(kWidth * kHeight), locks(kWidth * kHeight), obstacles(kWidth * kHeight, 0),
      fixed(kWidth * kHeight, 0);
  for (int r = 0; r < kHeight; ++r)
    for (int c = 0; c < kWidth; ++c) {
      pieces[r * kWidth + c] = pieceAt(r, c);
      locks[r * kWidth + c] = lockAt(r, c);
    }
  for (auto _ : state) {
    int eliminated = 0;
    for (int v = 0; v < kHeight / kViewRows; ++v) {
      const int top = v * kViewRows;
      for (int y = 0; y < kViewRows; ++y)
        for (int x = 0; x < kWidth; ++x) {
          const int i = (top + y) * kWidth + x;
          const int lock = locks[i];
          if (fixed[i] == 0 && pieces[i] >= 1 && obstacles[i] <= 0 && (lock <= 0 || lock == 1 || lock == 2) &&
              pieces[i] == 3) {
            pieces[i] = 0;
            pieces[i] = 3;
            ++eliminated;
          }
        }
    }
    benchmark::DoNotOptimize(eliminated);
    benchmark::DoNotOptimize(pieces.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_EliminationPassPlainArray);

// Loading a level of 900 rows from the script values.
void BM_LoadLevel(benchmark::State& state) {
  puzzle::registerPuzzleTypes();
  for (auto _ : state) loadBoard();
}
BENCHMARK(BM_LoadLevel)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Every board operation checks the view and the grid; the floor is one loop over the arrays.
  bench::compare("elimination_pass", "BM_EliminationPassBoard", "BM_EliminationPassPlainArray", "<=", 3.0);
  return bench::runWithComparisons(argc, argv);
}
