-- The asset tour: a panel opened from an asset package whose dependency comes through the manifest,
-- its script table running Awake and Start, and a click injected on its button (see content/demo/packages/inject.jsonl).
local Assets = {}

local function say(text)
  print("[demo] assets: " .. text)
end

-- The panel's script table: LuaBehaviour calls the functions of the global table named like the panel.
UIDemoPanel = {}

function UIDemoPanel.Awake(go)
  say("UIDemoPanel.Awake on " .. go.name)
  local button = go.transform:Find("OkButton").gameObject
  go:GetComponent("LuaBehaviour"):AddClick(button, UIDemoPanel.OnOkClick)
end

function UIDemoPanel.Start()
  say("UIDemoPanel.Start")
end

function UIDemoPanel.OnOkClick(button)
  say("click on " .. button.name .. " reached the panel script; closing the panel")
  LuaHelper.GetPanelManager():ClosePanel("UIDemo")
end

function UIDemoPanel.OnDestroy()
  say("UIDemoPanel.OnDestroy")
end

function Assets.Start()
  -- The panel parent is the object tagged "GuiCamera"; its canvas draws the panels over the loading
  -- screen.
  local camera = GameObject.New("UICamera")
  camera.tag = "GuiCamera"
  camera:AddComponent("Canvas").sortingOrder = 20
  camera:AddComponent("RectTransform")
  local rm = LuaHelper.GetResManager()
  local opened = false
  LuaHelper.GetPanelManager():CreatePanel("UIDemo", function(panel)
    opened = true
    say("opened " .. panel.name .. " under " .. panel.transform.parent.gameObject.name)
  end)
  if not opened then
    say("no UIDemo panel package in the data folder (./run demo builds it)")
    return
  end
  -- The panel's package lives under activity/, so its dependency came with it.
  local common = FileUtil.GetLoadedAssetBundles("commonpanel")
  say("dependency commonpanel loaded through the manifest: " .. tostring(common ~= nil))
  local greeting = rm:LoadAsset("common", "Greeting")
  if greeting then say("Greeting: " .. greeting.text:gsub("%s+$", "")) end
end

return Assets
