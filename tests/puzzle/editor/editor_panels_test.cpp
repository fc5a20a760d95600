// The panels around the grid and the grid's display: palettes, group lists, targets, weights, view
// rectangles, scroll screens, the inspector, and how cells are drawn and painted by the pointer.
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "puzzle/editor/level_text.h"
#include "puzzle/editor/panels/change_view.h"
#include "puzzle/editor/panels/create_icon.h"
#include "puzzle/editor/panels/rect_view.h"
#include "puzzle/editor/panels/scroll_screens.h"
#include "puzzle/editor/panels/selected_view.h"
#include "puzzle/editor/sprites.h"
#include "tests/puzzle/editor/editor_fixture.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

using editor_test::child;
using editor_test::EditorTest;
using lc::CellPos;
using lc::ChangeType;
using lc::GameValue;

// The PNG encoder hands its output to this callback, with the target string passed through the
// untyped context pointer. Appending rather than assigning keeps the result whole however many
// pieces arrive.
void appendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// Encodes a 2 by 2 opaque grey picture in memory, so a test can put a real, decodable image in its
// content folder. The final 8 is the row stride in bytes: 2 pixels of 4 channels.
std::string png(std::uint8_t shade) {
  std::vector<std::uint8_t> px;
  for (int i = 0; i < 4; ++i) px.insert(px.end(), {shade, shade, shade, 255});
  std::string out;
  stbi_write_png_to_func(appendBytes, &out, 2, 2, 4, px.data(), 8);
  return out;
}

// Loaded sprites outlive a single test, so they are dropped on both sides of the body. The second
// drop runs before the base fixture's destructor resets the shared editor values.
struct PanelsTest : EditorTest {
  PanelsTest() { lc::forgetLoadedSprites(); }
  ~PanelsTest() override { lc::forgetLoadedSprites(); }
  // Returns the level text that one panel writes, on its own, so a test can compare exact lines
  // without saving a level.
  std::string written(lc::DataView& v) {
    std::string out;
    v.wairt(out);
    return out;
  }
};

TEST_F(PanelsTest, APaletteOffersTheItemsWhosePicturesLoadAndClickingOneChoosesIt) {
  // The fixture's brick configuration names three pieces, and only 1 and 3 get a picture here.
  // Both files must exist before the editor starts, because that is when the palette tries to load
  // them.
  content.write("Resources/Icon/piece_1.png", png(10));
  content.write("Resources/Icon/piece_3.png", png(30));
  engine::GameObject* page = child(canvas, "Page");
  engine::GameObject* palette = child(page, "Pieces");
  auto* view = palette->AddComponent<lc::ChangeSquareView>();
  view->_type = static_cast<int>(ChangeType::square);
  std::vector<std::pair<ChangeType, int>> clicked;
  lc::Subscription s = GameValue::onClickIcon.subscribe([&](ChangeType t, int id) { clicked.emplace_back(t, id); });
  // The capture has to be in place before the editor starts, since the message about the missing
  // picture is logged while the palette fills.
  engine::log::Capture log;
  // The palette fills when the editor hands over the brick configuration.
  startEditor();
  ASSERT_EQ(palette->transform()->childCount(), 2u);
  EXPECT_EQ(palette->transform()->GetChild(0)->gameObject()->name(), "1");
  // Entries are named by item id, not by position: with piece 2 skipped, the child at index 1 is
  // item 3.
  engine::GameObject* three = palette->transform()->GetChild(1)->gameObject();
  EXPECT_EQ(three->name(), "3");
  EXPECT_TRUE(log.contains("square img {Icon/piece_2} ========== null"));
  ASSERT_NE(GameValue::GetIcon(ChangeType::square, 3), nullptr);
  EXPECT_EQ(GameValue::GetIcon(ChangeType::square, 2), nullptr);
  EXPECT_TRUE(page->activeSelf());
  three->GetComponent<engine::Button>()->Press();
  EXPECT_EQ(GameValue::type, ChangeType::square);
  EXPECT_EQ(GameValue::id, 3);
  // Clearing the tool is announced like a click, with type empty and id -1, so the subscriber ends
  // with two records: the press and the clearing.
  view->clearTool();
  EXPECT_EQ(GameValue::type, ChangeType::empty);
  EXPECT_EQ(clicked, (std::vector<std::pair<ChangeType, int>>{{ChangeType::square, 3}, {ChangeType::empty, -1}}));
}

TEST_F(PanelsTest, GroupListsNumberTheirEntriesAndTheGridDrawsGroupsInTheirColour) {
  startEditor();
  createLevel(1);
  auto* roads = child(canvas, "Roads")->AddComponent<lc::CreateIcon>();
  roads->_type = static_cast<int>(ChangeType::road);
  // Each event adds one entry to the list and one road group to the grid. Groups count from 0, so
  // after two events the valid ids are 0 and 1.
  GameValue::onCreateIcon(ChangeType::road, 0);
  GameValue::onCreateIcon(ChangeType::road, 0);
  ASSERT_EQ(roads->transform()->childCount(), 2u);
  const engine::Color second = roads->transform()->GetChild(1)->gameObject()->GetComponent<engine::Image>()->color;
  EXPECT_EQ(GameValue::GetColor(ChangeType::road, 1), second);
  ASSERT_EQ(grid->grid._roadData.size(), 2u);
  // Road id 1 is the second group, so the painted cell's image at child index 1 must take the
  // colour of the second list entry.
  tool(ChangeType::road, 1);
  paint(0, 3, 3);
  engine::GameObject* cell = grid->cellObject(0, 3, 3);
  EXPECT_EQ(cell->transform()->GetChild(1)->gameObject()->GetComponent<engine::Image>()->color, second);
  // A cell in no group shows the transparent "no group" colour.
  EXPECT_EQ(grid->cellObject(0, 3, 4)->transform()->GetChild(1)->gameObject()->GetComponent<engine::Image>()->color,
            (engine::Color{0, 0, 0, 0}));
  // A new level starts without groups: the list empties with the grid.
  createLevel(1);
  EXPECT_EQ(roads->transform()->childCount(), 0u);
}

TEST_F(PanelsTest, TargetSlotsTakeAnItemOnceAndRefuseToolsWithoutABoardLayer) {
  startEditor();
  createLevel(1);
  ASSERT_EQ(targets->_targetData.size(), 1u);
  tool(ChangeType::square, 2);
  // The middle slot is clicked, yet the entry lands at index 0: a group's entries are packed in a
  // list and do not keep the slot number. A new entry starts with count 0.
  targets->clickSlot(1);
  EXPECT_EQ(targets->_targetData[0], (std::vector<lc::TargetEntry>{{ChangeType::square, 2, 0}}));
  // Clicking again with the same item takes the entry out instead of adding a duplicate.
  targets->clickSlot(1);
  EXPECT_TRUE(targets->_targetData[0].empty());
  for (auto t : {ChangeType::view, ChangeType::door, ChangeType::road}) {
    tool(t, 1);
    targets->clickSlot(0);
    EXPECT_TRUE(targets->_targetData[0].empty()) << static_cast<int>(t);
  }
  // A slot already holding an entry takes the new one in its place.
  tool(ChangeType::locks, 1);
  targets->clickSlot(0);
  tool(ChangeType::Mark, 4);
  targets->clickSlot(0);
  // Setting the count changes only the data. The slot's field still reads "0" until showGroup
  // copies the stored values back into the fields.
  targets->setCount(0, "5");
  EXPECT_EQ(targets->_targetData[0], (std::vector<lc::TargetEntry>{{ChangeType::Mark, 4, 5}}));
  EXPECT_EQ(targets->transform()->GetChild(0)->gameObject()->GetComponentInChildren<ui::InputField>()->text, "0");
  targets->showGroup();
  EXPECT_EQ(targets->transform()->GetChild(0)->gameObject()->GetComponentInChildren<ui::InputField>()->text, "5");
}

// Entries with count 0 are left out of the line, and so are groups with no entries. A group whose
// entries all have count 0 still leaves an empty table, so {square, 2, 0} alone gives {{}}. In the
// last case the lock entry and the empty middle group both vanish, leaving two groups.
TEST_F(PanelsTest, TheTargetLine) {
  struct Case {
    std::vector<std::vector<lc::TargetEntry>> groups;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{}, "level.levelTarget = {}\n"},
      {{{}, {}}, "level.levelTarget = {}\n"},
      {{{{ChangeType::square, 2, 0}}}, "level.levelTarget = {{}}\n"},
      {{{{ChangeType::square, 2, 12}, {ChangeType::locks, 1, 0}, {ChangeType::decoration, 30, 3}}, {}, {{ChangeType::map, 1, 1}}},
       "level.levelTarget = {{{2,2,12},{6,30,3}},{{3,1,1}}}\n"},
  };
  for (const Case& c : cases) {
    targets->_targetData = c.groups;
    EXPECT_EQ(written(*targets), c.line);
  }
  // Reading keeps an empty group that writing would drop, so the group count in memory can differ
  // after a save and a reload.
  targets->read(eval("{levelTarget = {{{2,2,12},{6,30,3}},{}}}"));
  EXPECT_EQ(targets->_targetData, (std::vector<std::vector<lc::TargetEntry>>{
                                      {{ChangeType::square, 2, 12}, {ChangeType::decoration, 30, 3}}, {}}));
  // An empty list must replace the groups from the previous read, not leave them standing.
  targets->read(eval("{levelTarget = {}}"));
  EXPECT_TRUE(targets->_targetData.empty());
}

TEST_F(PanelsTest, AWeightedDoorsWeightsAreSavedInItsTableAndTheTeamsStay) {
  startEditor();
  createLevel(1);
  // The team must exist before its weights can be set by index. It gives the door's save something
  // it could overwrite by mistake.
  weights->addTeam();
  weights->_weightData[0] = {{1, 4}};
  tool(ChangeType::door, 8);
  paint(0, 4, 4);
  // Painting door 8 creates a weight table for that cell, keyed by position with the view as the
  // third number. The pointer is shared with the grid, so the 7 written through it is what the
  // panel later shows.
  lc::WeightTablePtr door = grid->grid._doorEnderWeightData.at(CellPos{4, 4, 0});
  (*door)[2] = 7;
  // The same tool again opens the door's table in the panel.
  paint(0, 4, 4);
  EXPECT_TRUE(weights->shown());
  EXPECT_EQ(weights->_enderWeightDoor, door);
  // Finds an item's field in the weight group for "w" and in the current group for anything else.
  // Items count from 1 and children from 0, hence the subtraction. Wrapping the literal in
  // std::string makes the comparison one of text, not of addresses.
  const auto fieldOf = [&](lc::WeightView& v, const char* group, int item) {
    engine::GameObject* g = group == std::string("w") ? v._weightGO.get() : v._currentGO.get();
    return g->transform()->GetChild(static_cast<std::size_t>(item - 1))->gameObject()->GetComponentInChildren<ui::InputField>();
  };
  EXPECT_EQ(fieldOf(*weights, "w", 2)->text, "7");
  EXPECT_EQ(fieldOf(*weights, "w", 1)->text, "0");
  EXPECT_FALSE(weights->_currentGO->activeSelf());
  fieldOf(*weights, "w", 3)->text = "9";
  ASSERT_TRUE(weights->save());
  // The door's table takes every field, zeros included: item 1 had no weight before the save and
  // now has an explicit 0.
  EXPECT_EQ(*door, (lc::WeightTable{{1, 0}, {2, 7}, {3, 9}}));
  EXPECT_EQ(weights->_weightData, (std::vector<std::map<int, int>>{{{1, 4}}}));
  // A field that is not a whole number changes nothing.
  fieldOf(*weights, "w", 1)->text = "x";
  fieldOf(*weights, "w", 2)->text = "1";
  EXPECT_FALSE(weights->save());
  EXPECT_EQ(door->at(2), 7);
  // The teams: shown, edited and written.
  GameValue::showWeightView(nullptr);
  EXPECT_TRUE(weights->_currentGO->activeSelf());
  EXPECT_EQ(fieldOf(*weights, "w", 1)->text, "4");
  fieldOf(*weights, "w", 1)->text = "4";
  fieldOf(*weights, "w", 2)->text = "0";
  fieldOf(*weights, "c", 3)->text = "2";
  ASSERT_TRUE(weights->save());
  // Unlike the door's table, the team line omits item 2 with its weight 0. Item 3 is written
  // because its current count is 2, paired with a global count of 0; items 1 and 2 have neither
  // count and are left out.
  EXPECT_EQ(written(*weights),
            "level.dropOutWeightTeamList = {{{1,4}}}\nlevel.dropOutCount = {[3] = {2,0}}\n");
  weights->hide();
  EXPECT_FALSE(weights->shown());
}

TEST_F(PanelsTest, WeightTeamsReadWithTheirZeroWeightsAndCountsOnlyBesideThem) {
  // Each dropOutCount pair is split over two maps: [3] = {2,1} gives item 3 a current count of 2
  // and a global count of 1. The empty second team is kept and gets its own entry in the team
  // list.
  weights->read(eval("{dropOutWeightTeamList = {{{1,0},{2,5}}, {}}, dropOutCount = {[3] = {2,1}}}"));
  EXPECT_EQ(weights->_weightData, (std::vector<std::map<int, int>>{{{1, 0}, {2, 5}}, {}}));
  EXPECT_EQ(weights->_currentData, (std::map<int, int>{{3, 2}}));
  EXPECT_EQ(weights->_globalData, (std::map<int, int>{{3, 1}}));
  EXPECT_EQ(weights->_teamGO->transform()->childCount(), 2u);
  weights->clear();
  // Emptied by hand so that a value found after the next read could only have come from that read.
  // Without a team list beside them, the counts are ignored.
  weights->_currentData.clear();
  weights->read(eval("{dropOutCount = {[3] = {2,1}}}"));
  EXPECT_TRUE(weights->_currentData.empty());
  EXPECT_EQ(weights->_teamGO->transform()->childCount(), 0u);
}

TEST_F(PanelsTest, TheViewRectangleEditorAddsAfterTheLastViewAndNeverDeletesViewZero) {
  startEditor();
  createLevel(1);
  engine::GameObject* r = child(canvas, "Rect");
  ui::InputField* fields[4];
  for (int i = 0; i < 4; ++i) fields[i] = editor_test::field(r, "f" + std::to_string(i), "");
  auto* rect = r->AddComponent<lc::RectView>();
  rect->_W = engine::Ref<ui::InputField>(fields[0]);
  rect->_H = engine::Ref<ui::InputField>(fields[1]);
  rect->_X = engine::Ref<ui::InputField>(fields[2]);
  rect->_Y = engine::Ref<ui::InputField>(fields[3]);
  // Choosing a view as the tool fills the fields from its rectangle. The components were wired
  // first, so the panel has somewhere to put the 9 rows and 11 columns.
  tool(ChangeType::view, 0);
  EXPECT_EQ(fields[1]->text, "9");
  EXPECT_EQ(fields[0]->text, "11");
  rect->OnDelete();
  EXPECT_EQ(grid->grid.views(), 1);
  fields[1]->text = "9";
  // The typed Y of 5 is not used: the new view starts where the last one ends, at row 0 + 9 = 9.
  // Rectangles are stored as x, y, width, height.
  fields[3]->text = "5";
  rect->OnOk();
  ASSERT_EQ(grid->grid.views(), 2);
  EXPECT_EQ(grid->grid._posData[1], (lc::ViewRect{0, 9, 11, 9}));
  const engine::RectTransform* content = grid->_content->GetComponent<engine::RectTransform>();
  // The content grows to hold both views at 45 units a cell: 11 columns give 495, and 9 + 9 rows
  // give 810.
  EXPECT_EQ(content->sizeDelta, glm::vec2(495.0f, 810.0f));
  EXPECT_EQ(GameValue::index, 1);
  tool(ChangeType::view, 1);
  rect->OnDelete();
  EXPECT_EQ(grid->grid.views(), 1);
  EXPECT_EQ(grid->shownViews(), 1u);
}

TEST_F(PanelsTest, ScrollScreensReadTheirStepsAndMoveTheMap) {
  engine::GameObject* s = child(canvas, "Screens");
  engine::GameObject* rows = child(s, "Rows");
  engine::GameObject* row = child(s, "Row");
  auto* data = row->AddComponent<lc::ScrollScreenRowData>();
  data->input = engine::Ref<ui::InputField>(editor_test::field(row, "Step", ""));
  data->title = engine::Ref<engine::Text>(child(row, "Title")->AddComponent<engine::Text>());
  row->SetActive(false);
  // The object is switched off while the component is added and wired, so it first becomes active
  // with its row container and row template already set.
  s->SetActive(false);
  auto* screens = s->AddComponent<lc::ScrollScreenSetting>();
  screens->_rows = engine::Ref<engine::GameObject>(rows);
  screens->_rowTemplate = engine::Ref<engine::GameObject>(row);
  s->SetActive(true);
  // The first rectangle is the whole map and the others are screens on it. A step is the distance
  // from the previous y: 1 - 0 = 1, then 4 - 1 = 3, and the map itself has step 0.
  screens->read(eval("{posData = {{0,0,11,13},{0,1,11,9},{0,4,11,9}}}"));
  EXPECT_EQ(screens->_numList, (std::vector<int>{0, 1, 3}));
  ASSERT_EQ(rows->transform()->childCount(), 3u);
  auto* third = rows->transform()->GetChild(2)->gameObject()->GetComponent<lc::ScrollScreenRowData>();
  EXPECT_EQ(third->title->text, "段落2:");
  EXPECT_EQ(third->input->text, "3");
  // A whole-map level: its map grows with a step and with a new screen.
  grid->grid.addView(13, 11, 0, 0);
  grid->grid._posData = {{0, 0, 11, 13}, {0, 1, 11, 9}, {0, 4, 11, 9}};
  third->input->text = "5";
  third->OnOk();
  // With a step of 5 the last screen moves to y = 1 + 5 = 6, and the map's height becomes 6 + 9 =
  // 15 so that it still reaches the screen's end.
  EXPECT_EQ(grid->grid._posData, (std::vector<lc::ViewRect>{{0, 0, 11, 15}, {0, 1, 11, 9}, {0, 6, 11, 9}}));
  screens->add();
  // An added screen starts one row below the previous one, at 6 + 1 = 7, with the same size.
  EXPECT_EQ(grid->grid._posData.back(), (lc::ViewRect{0, 7, 11, 9}));
  EXPECT_EQ(targets->_targetData.size(), 1u);
  third->OnSelect();
  EXPECT_EQ(GameValue::index, 2);
  // Clearing goes back to the map's own row with step 0, not to an empty list.
  screens->clear();
  EXPECT_EQ(screens->_numList, (std::vector<int>{0}));
  EXPECT_EQ(rows->transform()->childCount(), 1u);
}

TEST_F(PanelsTest, CellsAreDrawnFromTheLevelAndTheInspectorMirrorsThem) {
  auto marker = engine::Sprite::create("random", 1, 1, std::vector<std::uint8_t>(4, 200));
  auto piece = engine::Sprite::create("piece", 1, 1, std::vector<std::uint8_t>(4, 100));
  // The icons are registered before the level is created, because its cells look them up while
  // being drawn. An unpainted cell shows the door 2 icon in slot 5, and painting a square replaces
  // it there.
  GameValue::AddIcon(static_cast<int>(ChangeType::door), 2, marker);
  GameValue::AddIcon(static_cast<int>(ChangeType::square), 4, piece);
  startEditor();
  createLevel(1);
  const auto slot = [&](int y, int x, int k) {
    return grid->cellObject(0, y, x)->transform()->GetChild(static_cast<std::size_t>(k))->gameObject()->GetComponent<engine::Image>();
  };
  const auto background = [&](int y, int x) { return grid->cellObject(0, y, x)->GetComponent<engine::Image>()->color; };
  EXPECT_EQ(slot(2, 2, 5)->sprite(), marker);
  // Neighbouring cells alternate between two background colours. Painting door 1 turns the
  // background plain white instead.
  EXPECT_EQ(background(2, 2), lc::SquareData::C1);
  EXPECT_EQ(background(2, 3), lc::SquareData::C2);
  tool(ChangeType::square, 4);
  paint(0, 2, 2);
  EXPECT_EQ(slot(2, 2, 5)->sprite(), piece);
  tool(ChangeType::door, 1);
  paint(0, 2, 3);
  EXPECT_EQ(background(2, 3), (engine::Color{1, 1, 1, 1}));
  // The inspector mirrors the last cell drawn.
  engine::GameObject* inspector = child(canvas, "Inspector");
  inspector->AddComponent<engine::Image>();
  // The inspector has twelve images where a grid cell has ten, so slot 10 has no counterpart in
  // the cell; it is expected to be white and without a sprite.
  for (int k = 0; k < 12; ++k) child(inspector, std::to_string(k))->AddComponent<engine::Image>();
  auto* selected = child(canvas, "Selected")->AddComponent<lc::SelectedView>();
  selected->_parent = engine::Ref<engine::GameObject>(inspector);
  // The inspector was built after the earlier painting, so another cell has to be drawn before it
  // has anything to mirror.
  tool(ChangeType::square, 4);
  paint(0, 5, 5);
  const auto inspected = [&](int k) {
    return inspector->transform()->GetChild(static_cast<std::size_t>(k))->gameObject()->GetComponent<engine::Image>();
  };
  EXPECT_EQ(inspected(5)->sprite(), piece);
  EXPECT_EQ(inspected(10)->sprite(), nullptr);
  EXPECT_EQ(inspected(10)->color, (engine::Color{1, 1, 1, 1}));
  // Layers above a slot number are hidden.
  grid->hideMask(4);
  EXPECT_TRUE(slot(0, 0, 4)->gameObject()->activeSelf());
  EXPECT_FALSE(slot(0, 0, 5)->gameObject()->activeSelf());
}

TEST_F(PanelsTest, ADragWithNoPointerHeldPaintsNothingButChangesTheView) {
  startEditor();
  createLevel(1);
  // Adds a second view for the drag to move into. The subscription comes afterwards, so only view
  // changes caused by the pointer are recorded.
  GameValue::onCreateView(2, 11, 0, 0);
  std::vector<int> views;
  lc::Subscription s = GameValue::onChangeView.subscribe([&](int v) { views.push_back(v); });
  tool(ChangeType::square, 3);
  // The pointer flag is set directly here, since the fixture's paint helper would hold the button
  // down for the event.
  grid->_isMouseDown = false;
  GameValue::onPointEnter(0, 4, 4, 0);
  // The 2 is the layer of the square type, and 0 there means no square was placed. The view still
  // changes, and is announced once.
  EXPECT_EQ(grid->grid.at(2, CellPos{4, 4, 0}), 0);
  EXPECT_EQ(GameValue::index, 0);
  EXPECT_EQ(views, (std::vector<int>{0}));
  // With the button held, the same event both paints and switches: view 1 receives the square and
  // becomes the current view.
  grid->_isMouseDown = true;
  GameValue::onPointEnter(1, 1, 1, 0);
  EXPECT_EQ(grid->grid.at(2, CellPos{1, 1, 1}), 3);
  EXPECT_EQ(GameValue::index, 1);
}

}  // namespace
