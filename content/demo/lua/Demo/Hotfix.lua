-- The demo's scene hotfix: asks the host for the packages s1 and s2 from the content server and
-- reports each one as it is unpacked into the data folder. The last one shows what the batch brought:
-- a data file from s1 and a script from s2.
local Hotfix = {}

local function say(text)
  print("[demo] hotfix: " .. text)
end

local function readData(relative)
  local f = io.open(Util.DataPath .. relative, "rb")
  if not f then return nil end
  local text = f:read("*a")
  f:close()
  return text
end

function Hotfix.Start()
  local bus = LuaHelper.GetEventManager()
  if not bus then return end
  bus:addListener("DownloadSceneHotfix", function()
    say("downloading a package")
  end)
  bus:addListener("UpdateSceneHotfixError", function()
    say("every content server failed; the game goes on without the packages")
  end)
  local data = LuaHelper.GetDataManager()
  bus:addListener("UnzipSceneHotfix", function(number, isLast)
    say("package s" .. number .. " unpacked" .. (isLast == "1" and " (the last of the batch)" or ""))
    if data then data:SetInt("demo_hotfix_present", tonumber(number)) end
    if isLast ~= "1" then return end
    local note = readData("scene/hotfix_note.txt")
    say("scene/hotfix_note.txt: " .. (note and note:gsub("%s+$", "") or "missing"))
    package.loaded["Demo/HotfixNote"] = nil
    local ok, module = pcall(require, "Demo/HotfixNote")
    say("Demo/HotfixNote: " .. (ok and module.text or ("not loaded: " .. tostring(module))))
  end)
  -- Packages up to 2, 0.01 MB each, after the last one present (none on the first start); no
  -- explicit archive name.
  local present = data and data:GetInt("demo_hotfix_present", 0) or 0
  if present >= 2 then
    say("packages up to s" .. present .. " are present; nothing to fetch")
    return
  end
  local sizes = {}
  for n = present + 1, 2 do sizes[#sizes + 1] = 0.01 end
  bus:DownloadSceneHotfix(present, 2, sizes, false, "")
end

return Hotfix
