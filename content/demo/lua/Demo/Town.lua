-- The town (the built-in template Resources/Town.json): three walkers on a path grid among two houses
-- and a fence. Ann and Bob walk to each other's place, through an arch that is a sorting area, and
-- step round each other on the way; a tap on open ground (content/demo/input.jsonl has one) sends Hero
-- there, round the fence, to face the house nearer the point.
local function say(text)
  print("[demo] town: " .. text)
end

local function at(v)
  return string.format("(%.1f, %.1f)", v.x, v.y)
end

DemoTown = DemoTown or {}
local walking = {}

-- Whether a walk has started and not yet ended. Paths come from a worker thread, so when a walk sets
-- off varies from run to run; the demo waits for them before it quits.
function DemoTown.Busy()
  return next(walking) ~= nil
end

function DemoTown.Start()
  local template = ResourcesUtil.Load("Town")
  if not template then
    say("the town's template is missing")
    return
  end
  local town = GameObject.Instantiate(template)
  -- The skins stand a little above their walkers in this small town.
  Player.SKIN_POSITION = Vector3(0, 0.3, 0)
  local walkers = {}
  for _, name in ipairs({"Hero", "Ann", "Bob"}) do
    walkers[name] = GameObject.Find("Town/" .. name):GetComponent("Player")
  end
  local grid = town:GetComponent("PathGrid")
  say("3 walkers on a path grid of " .. grid.width .. " x " .. grid.depth .. " nodes")

  local function onArrival(name, after)
    local w = walkers[name]
    w:setTargetReachedAction(function()
      walking[name] = nil
      local skin = w.transform:Find("Skin")
      say(name .. " arrived at " .. at(w.transform.position) .. ", facing " ..
          string.format("%d", math.floor(skin.localEulerAngles.y + 0.5) % 360))
      if after then after() end
    end)
  end

  -- Ann and Bob swap places; each frame the gap between them is measured, and the nearest depth of
  -- their skins under the arch (they pass below its lower edge, so they are drawn in front of it).
  local ann, bob = walkers.Ann, walkers.Bob
  local annFrom, bobFrom = ann.transform.position, bob.transform.position
  local closest, arrived, watch = 100, 0, nil
  local archDepth = {}
  local function bothThere()
    arrived = arrived + 1
    if arrived < 2 then return end
    Scheduler.Remove(watch)
    say(string.format("Ann and Bob passed each other, never closer than %.2f (their radii add up to 0.44)", closest))
    for _, name in ipairs({"Ann", "Bob"}) do
      local d = archDepth[name]
      say(name .. (d and string.format(" went through the arch drawn in front of it (skin depth %d)", d) or " never reached the arch"))
    end
  end
  onArrival("Ann", bothThere)
  onArrival("Bob", bothThere)
  watch = Scheduler.Update(function()
    closest = math.min(closest, Vector3.Distance(ann.transform.position, bob.transform.position))
    for name, w in pairs({Ann = ann, Bob = bob}) do
      if w:GetcurrIsSetOrder() then archDepth[name] = math.min(archDepth[name] or 0, math.floor(w:getPlayerRoleSkinZ() + 0.5)) end
    end
  end)
  walking.Ann, walking.Bob = true, true
  ann:Move(Vector2(bobFrom.x, bobFrom.y), Vector2(0, 0))
  bob:Move(Vector2(annFrom.x, annFrom.y), Vector2(0, 0))
  say("Ann and Bob set off to swap places")

  -- A tap on open ground sends Hero there; on arrival he faces the house nearer the point.
  local hero = walkers.Hero
  onArrival("Hero")
  local input = LuaHelper.GetInputManager()
  if not input then return end
  input:AddEvent("TouchSimpleTap", nil, function(gesture)
    if gesture.pickedObject then return end
    local p = Camera.main:ScreenToWorldPoint(Vector3(gesture.position.x, gesture.position.y, 0))
    local house = GameObject.Find(p.x < 0 and "Town/HouseA" or "Town/HouseB").transform.position
    say("a tap at " .. at(p) .. " sends Hero there")
    walking.Hero = true
    hero:Move(Vector2(p.x, p.y), Vector2(house.x, house.y))
  end)
end

return DemoTown
