-- The board: once the loading screen is done, a 7 x 7 board of the puzzle's six pieces is laid out
-- below the bell, on cell tiles inside a frame (the art of Resources/Board, cut by pieces.sheet).
local Board = {}

local function say(text)
  print("[demo] board: " .. text)
end

local COLOURS = {"blue", "purple", "green", "orange", "red", "yellow"}
local SIZE = 7

-- A repeatable shuffle: the same board on every run (the high bits of a linear congruential step).
local seed = 12345
local function nextRandom(n)
  seed = (seed * 1103515245 + 12345) % 2147483648
  return math.floor(seed / 65536) % n + 1
end

-- Colours for every cell, with no three of a colour in a row or a column.
local function layOut()
  local grid = {}
  for r = 1, SIZE do
    grid[r] = {}
    for c = 1, SIZE do
      local pick
      repeat
        pick = COLOURS[nextRandom(#COLOURS)]
        local row = c > 2 and grid[r][c - 1] == pick and grid[r][c - 2] == pick
        local column = r > 2 and grid[r - 1][c] == pick and grid[r - 2][c] == pick
      until not row and not column
      grid[r][c] = pick
    end
  end
  return grid
end

local function sprite(parent, name, spriteName, x, y, order)
  local go = GameObject.New(name)
  go.transform:SetParent(parent.transform, false)
  go.transform.localPosition = Vector3(x, y, 0)
  local renderer = go:AddComponent("SpriteRenderer")
  renderer.sprite = spriteName
  renderer.sortingOrder = order
  return go, renderer
end

function Board.Build()
  local root = GameObject.New("Board")
  root.transform.position = Vector3(0, -4.2, 0)
  local _, frame = sprite(root, "Frame", "Board/pieces/frame", 0, 0, -2)
  frame.drawMode = 1
  frame.size = Vector2(SIZE + 0.5, SIZE + 0.5)
  local grid = layOut()
  for r = 1, SIZE do
    for c = 1, SIZE do
      -- Cell (r, c) sits at local (c, -r), the board's centre at the origin.
      local x, y = c - (SIZE + 1) / 2, (SIZE + 1) / 2 - r
      sprite(root, "Cell", (r + c) % 2 == 0 and "Board/pieces/cell_light" or "Board/pieces/cell_dark", x, y, -1)
      sprite(root, grid[r][c], "Board/pieces/" .. grid[r][c], x, y, 0)
    end
  end
  say("laid out " .. SIZE .. " x " .. SIZE .. " pieces")
  return root
end

function Board.Start()
  local bus = LuaHelper.GetEventManager()
  if not bus then return end
  bus:addListener("go_to_play_first_plot", function() Board.Build() end)
end

return Board
