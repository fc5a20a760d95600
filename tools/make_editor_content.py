#!/usr/bin/env python3
"""Draws the level editor's pictures and writes its two scenes.

Run from anywhere: `python3 tools/make_editor_content.py`. It rewrites Resources/Icon/*.png,
Resources/Editor/*.png, scenes/Creator.json and scenes/EliminateGame.json of content/editor; the
scripts under lua/ are written by hand.
"""
import json
import math
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "content", "editor")
SIZE = 45  # one cell on screen, in UI units

# ---- pictures ----


def png(path, w, h, pixel):
    rows = b""
    for y in range(h):
        rows += b"\0" + b"".join(bytes(pixel(x, y)) for x in range(w))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def picture(name, shape, colour):
    """A 45 x 45 picture: `shape(u, v)` says whether the point (-1..1 both ways, v up) is inside."""
    def pixel(x, y):
        u = (x + 0.5) / SIZE * 2 - 1
        v = 1 - (y + 0.5) / SIZE * 2
        inside = shape(u, v)
        return (*colour, 255) if inside else (0, 0, 0, 0)
    png(os.path.join(HERE, "Resources", name + ".png"), SIZE, SIZE, pixel)


def disc(r):
    return lambda u, v: u * u + v * v <= r * r


def ring(r, width):
    return lambda u, v: (r - width) ** 2 <= u * u + v * v <= r * r


def box(r):
    return lambda u, v: abs(u) <= r and abs(v) <= r


def frame(r, width):
    return lambda u, v: box(r)(u, v) and not box(r - width)(u, v)


def cross(width):
    return lambda u, v: abs(u - v) < width or abs(u + v) < width


def plus(width):
    return lambda u, v: (abs(u) < width and abs(v) < 0.8) or (abs(v) < width and abs(u) < 0.8)


def arrow(dx, dy):
    # A triangle pointing along (dx, dy).
    def inside(u, v):
        a = u * dx + v * dy        # along
        b = -u * dy + v * dx       # across
        return -0.6 <= a <= 0.7 and abs(b) <= (0.7 - a) * 0.6
    return inside


def dots(u, v):
    return any((u - cx) ** 2 + (v - cy) ** 2 < 0.04 for cx, cy in ((-0.45, 0.45), (0, 0), (0.45, -0.45)))


PIECES = [(60, 120, 230), (150, 70, 200), (60, 170, 80), (240, 140, 40), (220, 50, 50), (240, 210, 40)]
ITEMS = {
    # kind: (folder name, [(shape, colour) per item id 1..])
    "piece": [(disc(0.75), c) for c in PIECES],
    "obstacle": [(frame(0.85, 0.25), (120, 80, 40)), (box(0.8), (150, 110, 70)), (box(0.7), (90, 90, 110)),
                 (frame(0.9, 0.15), (70, 160, 200)), (box(0.85), (100, 60, 30)), (ring(0.85, 0.3), (170, 170, 170)),
                 (cross(0.18), (200, 200, 230)), (cross(0.12), (230, 230, 250)), (frame(0.9, 0.1), (160, 220, 250)),
                 (frame(0.9, 0.2), (120, 200, 240)), (ring(0.9, 0.15), (250, 250, 250)), (ring(0.9, 0.25), (220, 220, 220)),
                 (box(0.6), (60, 40, 20)), (box(0.9), (80, 50, 20))],
    "lock": [(cross(0.12), (110, 110, 110)), (cross(0.2), (80, 80, 80))],
    "ground": [(box(1.0), (200, 230, 200)), (box(1.0), (230, 210, 170))],
    "bottom": [(box(0.95), (170, 200, 250)), (box(0.95), (250, 190, 190))],
    "mark": [(disc(0.25), (250, 80, 150)), (ring(0.35, 0.12), (250, 80, 150))],
    # Decorations 1..4 are arrows that the grid turns with their id (23..30 in the game's table).
    "decoration": [(arrow(0, 1), (90, 60, 160)), (arrow(0, 1), (160, 60, 90)), (arrow(0, 1), (60, 140, 90)),
                   (arrow(0, 1), (60, 90, 160))],
}
DOORS = {1: (cross(0.2), (40, 40, 40)), 2: (dots, (90, 90, 90)), 3: (arrow(0, -1), (40, 120, 40)),
         4: (arrow(-1, 0), (40, 120, 40)), 5: (arrow(0, 1), (40, 120, 40)), 6: (arrow(1, 0), (40, 120, 40)),
         7: (plus(0.18), (40, 120, 40)), 8: (arrow(0, -1), (180, 110, 20)), 9: (ring(0.6, 0.15), (90, 90, 90)),
         10: (arrow(-1, 0), (180, 110, 20)), 11: (arrow(0, 1), (180, 110, 20)), 12: (arrow(1, 0), (180, 110, 20))}


def draw_pictures():
    for kind, items in ITEMS.items():
        for i, (shape, colour) in enumerate(items, 1):
            picture("Icon/%s_%d" % (kind, i), shape, colour)
    for i, (shape, colour) in DOORS.items():
        picture("Editor/door_%d" % i, shape, colour)
    png(os.path.join(HERE, "Resources", "Editor", "white.png"), 4, 4, lambda x, y: (255, 255, 255, 255))

# ---- scenes ----


def at(x, y, w, h):
    """A rectangle hung from its parent's top-left corner, y counted down."""
    return {"type": "RectTransform", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1],
                                                 "anchoredPosition": [x, -y], "sizeDelta": [w, h]}}


def obj(name, rect, *components, children=(), active=True):
    o = {"name": name, "components": [rect] + list(components)}
    if children:
        o["children"] = list(children)
    if not active:
        o["active"] = False
    return o


def image(colour, target=True):
    return {"type": "Image", "fields": {"color": colour, "raycastTarget": target}}


def text(t, size=22, colour=(0.1, 0.1, 0.12, 1), align=0):
    """A label's text; `align` 0-8 runs upper left ... lower right (3 middle left, 4 centre)."""
    return {"type": "Text", "fields": {"text": t, "fontSize": size, "color": list(colour), "raycastTarget": False,
                                       "alignment": align}}


def label(t, x, y, w, h, size=22, align=3):
    return obj("Label", at(x, y, w, h), text(t, size, align=align))


def button(name, caption, x, y, w=120, h=50, *extra, colour=(0.85, 0.88, 0.95, 1)):
    return obj(name, at(x, y, w, h), image(list(colour)), {"type": "Button"}, *extra,
               children=[label(caption, 0, 0, w, h, align=4)])


def field(name, value, x, y, w=90, h=44):
    return obj(name, at(x, y, w, h), image([1, 1, 1, 1]), {"type": "InputField", "fields": {"text": value}},
               children=[obj("Text", at(6, 0, w - 12, h), text(value, align=3))])


def ref(path, component=None):
    r = {"ref": path}
    if component:
        r["component"] = component
    return r


SLOTS = ["transmit", "road", "decoration", "Mark", "Bottom", "square", "Obstacle", "locks", "map", "door"]


def row_template(name):
    cells = []
    for c in range(11):
        slots = [obj(s, {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-4, -4]}},
                     image([1, 1, 1, 0], False)) for s in SLOTS]
        cells.append(obj(str(c), at(c * SIZE, 0, SIZE, SIZE), image([0.85, 0.85, 0.85, 1]), {"type": "SquareView"},
                         children=slots))
    return obj(name, at(0, 0, 11 * SIZE, SIZE), children=cells, active=False)


def palette(name, kind, x, y, caption, columns=9, cls="ChangeView", entries=()):
    grid = {"type": "GridLayoutGroup", "fields": {"cellSize": [SIZE, SIZE], "spacing": [4, 4],
                                                  "constraint": 1, "constraintCount": columns}}
    rows = 2 if len(entries) > columns else 1
    return obj(name, at(x, y, columns * 49, 30 + rows * 49), children=[
        label(caption, 0, 0, columns * 49, 26, 20),
        obj("Items", at(0, 28, columns * 49, rows * 49), image([0.93, 0.93, 0.96, 1]), grid,
            {"type": cls, "fields": {"_type": kind}}, children=list(entries)),
    ])


def placed(name, kind, ident, path, special=False):
    return obj(name, at(0, 0, SIZE, SIZE), image([1, 1, 1, 1]), {"type": "Button"},
               {"type": "Icon", "fields": {"_type": kind, "_id": ident, "_isSpecial": special, "_path": path}})


def creator_scene():
    top = obj("TopBar", at(0, 0, 1080, 150), image([0.78, 0.82, 0.9, 1], False), children=[
        label("Level", 20, 10, 80, 44),
        field("LevelNumber", "1", 100, 10),
        button("Create", "New", 200, 8),
        button("Open", "Open", 330, 8),
        button("Save", "Save", 460, 8, 120, 50, {"type": "SaveLevelData"}),
        button("Reload", "Reload", 590, 8, 120, 50, {"type": "LoadLevelData"}),
        button("Test", "Play", 720, 8, 120, 50, {"type": "TestGame"}),
        button("Weights", "Weights", 850, 8, 120, 50, {"type": "AddIcon", "fields": {"_isWeight": True}}),
        obj("Status", at(20, 64, 1040, 30), text("", 20), {"type": "EditorStatus"}),
    ])
    levels = obj("LevelList", at(0, 100, 1080, 60), {"type": "LCMain", "fields": {
        "_levelContent": ref("Canvas/LevelList/Levels"), "_levelGO": ref("Canvas/LevelList/LevelButton"),
        "_inputField": ref("Canvas/TopBar/LevelNumber", "InputField"),
        "_createButton": ref("Canvas/TopBar/Create", "Button"), "_nextButton": ref("Canvas/TopBar/Open", "Button")}},
        children=[
            obj("Levels", at(20, 0, 1040, 44), {"type": "HorizontalLayoutGroup", "fields": {"spacing": 6}}),
            obj("LevelButton", at(0, 0, 60, 44), image([1, 1, 1, 1]), {"type": "Button"}, {"type": "Outline"},
                children=[label("", 0, 0, 60, 44, align=4)], active=False),
        ])
    grid = obj("Grid", at(20, 170, 11 * SIZE, 22 * SIZE), image([0.6, 0.6, 0.62, 1]), {"type": "SquareData", "fields": {
        "_squareView": ref("Canvas/Grid/ViewTemplate"), "_row1": ref("Canvas/Grid/Row1"), "_row2": ref("Canvas/Grid/Row2"),
        "_content": ref("Canvas/Grid/Window/Content")}},
        children=[
            obj("Window", at(0, 0, 11 * SIZE, 22 * SIZE), {"type": "RectMask2D"},
                children=[obj("Content", at(0, 0, 11 * SIZE, 22 * SIZE))]),
            obj("ViewTemplate", at(0, 0, 11 * SIZE, 9 * SIZE), active=False),
            row_template("Row1"), row_template("Row2"),
        ])
    x = 540
    doors = [placed(str(i), 3, i, "Editor/door_%d" % i) for i in range(1, 13)]
    specials = [placed("o3", 9, 3, "Icon/obstacle_3", True), placed("m1", 10, 1, "Icon/mark_1", True),
                placed("m2", 10, 2, "Icon/mark_2", True)]
    palettes = obj("Palettes", at(x, 170, 520, 560), children=[
        palette("Pieces", 5, 0, 0, "Pieces", cls="ChangeSquareView"),
        palette("Obstacles", 9, 0, 80, "Obstacles", columns=10),
        palette("Locks", 6, 0, 210, "Locks", columns=4),
        palette("Ground", 4, 260, 210, "Ground", columns=4),
        palette("Bottom", 8, 0, 290, "Bottom", columns=4),
        palette("Marks", 10, 260, 290, "Marks", columns=4),
        palette("Decorations", 11, 0, 370, "Decorations", columns=4),
        palette("Special", 0, 260, 370, "Special items", columns=4, cls="SpecialChangeView", entries=specials),
        palette("Doors", 3, 0, 450, "Doors and cells", columns=10, entries=doors),
    ])

    def group_list(name, kind, y, caption, add):
        children = [label(caption, 0, 0, 200, 26, 20),
                    obj("Items", at(0, 28, 440, 49), image([0.93, 0.93, 0.96, 1]),
                        {"type": "GridLayoutGroup", "fields": {"cellSize": [SIZE, SIZE], "spacing": [4, 4]}},
                        {"type": "CreateIcon", "fields": {"_type": kind}}, {"type": "ChangeView", "fields": {"_type": kind}})]
        if add:
            children.append(button("Add", "+", 450, 28, 50, 49, {"type": "AddIcon", "fields": {"_type": kind}}))
        return obj(name, at(x, y, 520, 80), children=children)

    groups = [group_list("Roads", 2, 740, "Roads", True), group_list("Portals", 1, 820, "Portals", True),
              group_list("Views", 7, 900, "Views", False)]
    rect = obj("Rect", at(x, 990, 520, 110), {"type": "RectView", "fields": {
        "_W": ref("Canvas/Rect/W", "InputField"), "_H": ref("Canvas/Rect/H", "InputField"),
        "_X": ref("Canvas/Rect/X", "InputField"), "_Y": ref("Canvas/Rect/Y", "InputField"),
        "_okButton": ref("Canvas/Rect/Add", "Button"), "_deleteButton": ref("Canvas/Rect/Delete", "Button")}},
        children=[label("View W H X Y", 0, 0, 300, 26, 20), field("W", "11", 0, 30, 60), field("H", "9", 70, 30, 60),
                  field("X", "0", 140, 30, 60), field("Y", "0", 210, 30, 60),
                  button("Add", "Add view", 280, 30, 110, 44), button("Delete", "Delete", 400, 30, 110, 44)])

    def toggles(name, names, y, xx=0):
        items = [obj(n, at(60 * i + 110, 0, 50, 40), image([1, 1, 1, 1]),
                     {"type": "Toggle", "fields": {"group": ref("Canvas/Other/" + name, "ToggleGroup")}},
                     children=[label(n, 0, 0, 50, 40, align=4)]) for i, n in enumerate(names)]
        return obj(name, at(xx, y, 400, 40), {"type": "ToggleGroup"}, children=[label(name, 0, 0, 100, 40, 20)] + items)

    other = obj("Other", at(20, 1180, 495, 200), image([0.9, 0.92, 0.95, 1], False), {"type": "OtherView", "fields": {
        "_levelType": ref("Canvas/Other/LevelType", "ToggleGroup"), "_grade": ref("Canvas/Other/Grade", "ToggleGroup"),
        "_numberIF": ref("Canvas/Other/Moves", "InputField"), "_sideToggle": ref("Canvas/Other/Side", "Toggle")}},
        children=[label("Moves", 10, 10, 100, 44), field("Moves", "30", 110, 10),
                  toggles("LevelType", ["1", "2", "3"], 60), toggles("Grade", ["1", "2", "3"], 105),
                  obj("Side", at(10, 150, 120, 40), image([1, 1, 1, 1]), {"type": "Toggle"},
                      children=[label("Side", 0, 0, 120, 40)])])
    slots = [obj("Slot%d" % k, at(10 + k * 110, 30, 100, 100), image([0.95, 0.95, 0.97, 1]), children=[
        obj("Image", at(27, 0, SIZE, SIZE), image([1, 1, 1, 0], False)), field("Count", "0", 5, 50, 90, 44)])
        for k in range(4)]
    targets = obj("Targets", at(20, 1390, 495, 140), image([0.9, 0.92, 0.95, 1]), {"type": "TargetView"},
                  children=slots)

    def weight_row(group, y, caption):
        return obj(group, at(0, y, 495, 70), children=[label(caption, 0, 0, 90, 44, 18)] + [
            obj(str(i), at(90 + (i - 1) * 66, 0, 60, 60), children=[
                obj("Pic", at(8, 0, SIZE, 26), image([1, 1, 1, 0], False)), field("Field", "0", 0, 26, 60, 34)])
            for i in range(1, 7)])

    weights = obj("Weights", at(540, 1110, 520, 330), image([0.93, 0.9, 0.85, 1]), {"type": "WeightView", "fields": {
        "_weightGO": ref("Canvas/Weights/WeightFields"), "_teamGO": ref("Canvas/Weights/team"),
        "_currentGO": ref("Canvas/Weights/Current"), "_globalGO": ref("Canvas/Weights/Global"),
        "_addButton": ref("Canvas/Weights/AddTeam", "Button"), "_saveButton": ref("Canvas/Weights/SaveWeights", "Button"),
        "_cancelButton": ref("Canvas/Weights/Close", "Button")}},
        children=[weight_row("WeightFields", 10, "Weight"), weight_row("Current", 80, "Current"),
                  weight_row("Global", 150, "Global"),
                  obj("team", at(0, 225, 300, 49), {"type": "GridLayoutGroup", "fields": {"cellSize": [40, 40],
                                                                                         "spacing": [4, 4]}}),
                  button("AddTeam", "+ team", 310, 225, 100, 44), button("SaveWeights", "Keep", 310, 275, 100, 44),
                  button("Close", "Close", 415, 275, 100, 44)])
    screens = obj("Screens", at(540, 1450, 520, 260), image([0.9, 0.92, 0.95, 1], False), {"type": "ScrollScreenSetting",
        "fields": {"_rows": ref("Canvas/Screens/Rows"), "_rowTemplate": ref("Canvas/Screens/Row"),
                   "_addButton": ref("Canvas/Screens/Add", "Button")}},
        children=[label("Scroll screens", 0, 0, 300, 30, 20), button("Add", "+ screen", 380, 0, 130, 40),
                  obj("Rows", at(0, 44, 520, 210), {"type": "VerticalLayoutGroup", "fields": {"spacing": 4}}),
                  obj("Row", at(0, 0, 520, 44), {"type": "ScrollScreenRowData", "fields": {
                      "title": ref("Canvas/Screens/Row/Title", "Text"), "input": ref("Canvas/Screens/Row/Step", "InputField"),
                      "okButton": ref("Canvas/Screens/Row/Ok", "Button"),
                      "selectButton": ref("Canvas/Screens/Row/Show", "Button")}},
                      children=[obj("Title", at(0, 0, 120, 44), text("", 20, align=3)), field("Step", "0", 130, 0, 80, 44),
                                button("Ok", "OK", 220, 0, 80, 44), button("Show", "Show", 310, 0, 90, 44)],
                      active=False)])
    inspector = obj("Inspector", at(20, 1540, 100, 100), image([1, 1, 1, 1]), children=[
        obj(s, {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
            image([1, 1, 1, 0], False)) for s in SLOTS])
    selected = obj("Selected", at(130, 1540, 100, 100), image([1, 1, 1, 1]), {"type": "SelectedView", "fields": {
        "_icon": ref("Canvas/Selected", "Image"), "_parent": ref("Canvas/Inspector")}})
    show = obj("Layers", at(240, 1540, 280, 140), {"type": "ShowSquareView", "fields": {
        "tog1": ref("Canvas/Layers/Pieces", "Toggle"), "tog2": ref("Canvas/Layers/Ground", "Toggle"),
        "tog3": ref("Canvas/Layers/Special", "Toggle"), "content": ref("Canvas/Grid/Window/Content")}},
        children=[obj(n, at(0, 46 * i, 270, 40), image([1, 1, 1, 1]), {"type": "Toggle", "fields": {"isOn": True}},
                      children=[label(n, 0, 0, 270, 40)]) for i, n in enumerate(["Pieces", "Ground", "Special"])])
    # The panels that save stand in this order, which is the order of their sections in the file.
    canvas = obj("Canvas", {"type": "RectTransform"}, {"type": "Canvas"}, image([0.96, 0.96, 0.97, 1], False),
                 children=[top, levels, grid, other, targets, weights, screens, palettes] + groups +
                 [rect, inspector, selected, show])
    loading = obj("Loading", {"type": "RectTransform"}, {"type": "Canvas", "fields": {"sortingOrder": 10}},
                  image([0, 0, 0, 0.45]), {"type": "LoadingView"},
                  children=[obj("Text", at(390, 900, 300, 60), text("Loading...", 36, (1, 1, 1, 1), align=4))])
    manager = {"name": "GameManager", "components": [{"type": "LuaMain"}]}
    return {"name": "Creator", "objects": [manager, canvas, loading]}


def board_scene():
    # Test play: the board, its camera and a line telling how to go back.
    return {"name": "EliminateGame", "objects": [
        {"name": "EliminateGameCamera", "components": [{"type": "Camera", "fields": {"orthographicSize": 12}}]},
        {"name": "Board", "components": [{"type": "PebbleMain"}]},
        obj("Canvas", {"type": "RectTransform"}, {"type": "Canvas"}, children=[
            obj("Hint", at(20, 20, 1040, 60), text("Test play: Escape or Back goes back to the editor", 30)),
            button("Back", "Back", 20, 160, 160, 60, {"type": "BackToEditor"}),
            obj("Info", at(20, 90, 1040, 60), text("", 26))]),
    ]}


def write(name, scene):
    path = os.path.join(HERE, "scenes", name + ".json")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(scene, f, indent=1, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    draw_pictures()
    write("Creator", creator_scene())
    write("EliminateGame", board_scene())
