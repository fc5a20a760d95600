-- The items the editor's palettes offer, one list per layer kind: item i of a list is id i in the
-- level file, and `icon` names its picture in the built-in resources.
local BrickConfig = {}

local function list(folder, count)
  local items = {}
  for i = 1, count do items[i] = {icon = "Icon/" .. folder .. "_" .. i} end
  return items
end

local pieces = list("piece", 6)
local obstacles = list("obstacle", 14)
local locks = list("lock", 2)
local ground = list("ground", 2)
local bottoms = list("bottom", 2)
local marks = list("mark", 2)
local decorations = list("decoration", 4)

function BrickConfig.GetB(i) return pieces[i] end
function BrickConfig.GetBCount() return #pieces end
function BrickConfig.GetO(i) return obstacles[i] end
function BrickConfig.GetOCount() return #obstacles end
function BrickConfig.GetL(i) return locks[i] end
function BrickConfig.GetLCount() return #locks end
function BrickConfig.GetM(i) return ground[i] end
function BrickConfig.GetMCount() return #ground end
function BrickConfig.GetBO(i) return bottoms[i] end
function BrickConfig.GetBOCount() return #bottoms end
function BrickConfig.GetMA(i) return marks[i] end
function BrickConfig.GetMACount() return #marks end
function BrickConfig.GetDE(i) return decorations[i] end
function BrickConfig.GetDECount() return #decorations end

return BrickConfig
