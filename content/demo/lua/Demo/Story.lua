-- The story tour, from the story package (content/demo/packages/story):
-- - an event-driven plot whose own clip's events bring an actor and a stage in, wave, put a chair on
--   the stage's seat, move and remove it, and call back the scripts, which end the plot;
-- - a timeline plot played twice with the town's roles Ann and Bob: the first run holds at its two
--   dialogues until the scripts answer them (a timer, or a tap in the window), the second is skipped
--   as soon as its skip button shows. The plot lends Ann a lantern, makes Bob cheer and turn, and gives
--   everything back when the scripts end it.
local Story = {}

local function say(text)
  print("[demo] story: " .. text)
end

local function where(go)
  if LuaHost.IsNull(go) then return "gone" end
  local path, t = go.name, go.transform.parent
  while not LuaHost.IsNull(t) do
    path = t.gameObject.name .. "/" .. path
    t = t.parent
  end
  return path
end

-- What the plots ask of the scripts: objects and clips from the story package.
local function fromPackage(name)
  return LuaHelper.GetResManager():LoadAsset("story", name)
end

PlotLoader = PlotLoader or {}

function PlotLoader.load(path, parent)
  local template = fromPackage(path)
  if template == nil then return nil end
  return GameObject.Instantiate(template, parent)
end

-- The templates and clips plot slots and roles ask for by name; other names are not the story's.
local storyAssets = {Lantern = true, idle = true}
function ViewFactory.load(name)
  if not storyAssets[name] then return nil end
  return fromPackage(name)
end

function PlotLoader.loadObject(name, parent)
  return PlotLoader.load(name, parent)
end

-- A clip name a receiver's animation does not hold: the package's clip of that name, added to it.
-- The plot's own animation hears every name too; it is left alone so that its clip plays on.
function PlotLoader.path(anim, name)
  if anim.gameObject.name == "ConfigPlot" then return nil end
  local clip = fromPackage(name)
  if clip == nil then return nil end
  anim:AddClip(clip, name)
  return name
end

local function configPlot()
  local template = fromPackage("ConfigPlot")
  if template == nil then
    say("no story package in the data folder (./run demo builds it)")
    return
  end
  local go = GameObject.Instantiate(template)
  go:GetComponent("Animation"):AddClip(fromPackage("ConfigPlotClip"), "ConfigPlot")
  local plot = go:GetComponent("PlotConfig")
  plot:toInitBack(function()
    say("the event-driven plot gathered " .. where(go.transform:Find("Actor").gameObject) .. " and " ..
        where(go.transform:Find("Stage").gameObject))
  end)
  plot:toStoryDialogueBack(function(id)
    local actor = go.transform:Find("Actor").gameObject:GetComponent("Animation")
    say("plot dialogue " .. id .. ", the actor waving: " .. tostring(actor:IsPlaying("wave")))
  end)
  plot:toBubbleBack(function(id)
    local chair = go.transform:Find("Stage/Seat/Chair")
    say("plot bubble " .. id .. ", the chair is at " .. (chair and where(chair.gameObject) or "gone"))
  end)
  plot:toCompleteBack(function()
    local chair = go.transform:Find("Stage/Chair")
    say("plot complete, the chair moved to " .. (chair and where(chair.gameObject) or "gone"))
  end)
  plot:toEndBack(function()
    say("the event-driven plot ended" .. (plot.refusal ~= "" and (": " .. plot.refusal) or ""))
    plot:End()
    plot:Destory()
  end)
end

local function placeOf(t)
  local p = t.position
  return string.format("(%.1f, %.1f)", p.x, p.y)
end

-- What the first run's end leaves in the town: the roles stay where the plot placed them, their skins
-- are back at the walkers' skin position, Bob's animation list is gone and the lantern with the plot.
local function townAfter(roles)
  local ann = roles.transform:Find("AnnHome/Ann")
  local bob = roles.transform:Find("BobHome/Bob")
  local skin = ann:Find("AnnSkin").localPosition
  say("after the plot Ann is at " .. where(ann.gameObject) .. " " .. placeOf(ann.parent) ..
      string.format(", her skin at (%.1f, %.1f, %.1f)", skin.x, skin.y, skin.z) .. ", her hand holds " .. ann:Find("hand").childCount ..
      " things, Bob's list " .. (bob.gameObject:GetComponent("PlayAnimationList") and "stays" or "is gone") ..
      ", the lantern " .. (GameObject.Find("Lantern") and "stays" or "is gone"))
end

-- Plays the town plot; `skip` skips it when its skip button shows. `done` follows its end.
local function townPlot(run, roles, skip, done)
  local go = GameObject.Instantiate(fromPackage("TownPlot"))
  local annIdle = roles.transform:Find("AnnHome/Ann").gameObject:GetComponent("RandomLoopPlay")
  local bob = roles.transform:Find("BobHome/Bob")
  local bobSkin = bob:Find("BobSkin")
  local plot = go:GetComponent("PlotTimeline")
  local pd = go:GetComponent("TimelinePlayer")
  local ended, held = false, nil
  local function answer(id, how)
    if ended or held ~= id then return end
    held = nil
    say(run .. ": " .. how .. " answers " .. id .. ", the timeline held at " .. string.format("%.2f", pd.time) ..
        " s: " .. tostring(not pd.playing) .. ", Ann idling: " .. tostring(annIdle.enabled))
    plot:trigger(id .. "end")
  end
  plot:toStoryDialogueBack(function(id)
    say(run .. ": dialogue " .. id)
    held = id
    Scheduler.Timeout(function() answer(id, "the timer") end, 0.3)
  end)
  plot:toBubbleBack(function(id, left)
    local lantern = go.transform:Find("Props/Lantern") and "with the plot" or "in Ann's hand"
    say(run .. ": bubble " .. id .. " (left " .. tostring(left) .. "), the lantern " .. lantern ..
        string.format(", Bob turned to %d degrees", math.floor(bobSkin.localEulerAngles.y + 0.5)) ..
        ", Bob cheering: " .. tostring(bob.gameObject:GetComponent("Animation"):IsPlaying("cheer")))
  end)
  plot:toHideSkipbtn(function() say(run .. ": skip button hidden") end)
  plot:toShowSkipbtn(function()
    say(run .. ": skip button shown")
    if skip then
      say(run .. ": the scripts skip")
      plot:skipAll()
    end
  end)
  plot:toCompleteBack(function() say(run .. ": plot complete") end)
  plot:toEndBack(function()
    if ended then return end
    ended = true
    say(run .. ": plot ended")
    plot:End()
    done()
  end)
  -- In the window a tap answers the dialogue the timeline holds at.
  local input = LuaHelper.GetInputManager()
  if input then
    input:AddEvent("TouchSimpleTap", nil, function()
      if held then answer(held, "a tap") end
    end)
  end
  plot:Play()
end

local function timelinePlots()
  local template = fromPackage("RoleManager")
  if template == nil then return end
  local roles = GameObject.Instantiate(template)
  townPlot("plot run 1", roles, false, function()
    Scheduler.Timeout(function()
      townAfter(roles)
      townPlot("plot run 2", roles, true, function() say("both plot runs ended") end)
    end, 0.05)
  end)
end

function Story.Start()
  configPlot()
  timelinePlots()
end

return Story
