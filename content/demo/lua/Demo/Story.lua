-- The story tour: an event-driven plot from the story package (content/demo/packages/story). Its own
-- clip's events bring an actor and a stage in, wave, put a chair on the stage's seat, move and
-- remove it, and call back the scripts, which end the plot.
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

function Story.Start()
  configPlot()
end

return Story
