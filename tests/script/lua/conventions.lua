-- Every binding convention, through the luahost executable's own engine classes. Exits 0 when each
-- check holds; a failed assert is a script error, which makes `luahost script` exit 1.

local function fails(f, needle)
  local ok, err = pcall(f)
  assert(not ok, "expected an error mentioning " .. needle)
  assert(tostring(err):find(needle, 1, true), "error '" .. tostring(err) .. "' lacks '" .. needle .. "'")
end

-- Native modules.
local cjson = require("cjson")
assert(cjson.decode('{"n":[1,2]}').n[2] == 2)
assert(require("cjson.safe").decode("{") == nil)
assert(require("lpeg").match(require("lpeg").P("ab"), "abc") == 3)
assert(bit.bxor(5, 3) == 6)
assert(type(require("socket.core").gettime()) == "number")
assert(require("pb").tohex("\1") == "01" and require("sproto.core").pack("") == "")

-- Classes, static operations and fields, instances with ':', properties.
local go = GameObject.New("hero")
assert(go.name == "hero" and go.activeSelf)
go.name = "player"
assert(GameObject.Find("player") == go, "one handle per object")
local t = go.transform
t.localPosition = Vector3(1, 2, 3)
t:Translate(Vector3(1, 0, 0))
assert(t.localPosition == Vector3(2, 2, 3))
fails(function() go.activeInHierarchy = false end, "GameObject.activeInHierarchy is read-only")
fails(function() t:Translate("far") end, "Transform.Translate(Vector3)")
fails(function() go.nosuch = 1 end, "GameObject has no field 'nosuch'")

-- Inheritance: a Transform answers Component's members.
assert(t.gameObject == go)

-- Generic operations take a class table or a class name.
assert(go:GetComponent(Transform) == t and go:GetComponent("Transform") == t)
assert(#go:GetComponents(Transform) == 1, "lists are 1-based sequences")

-- Overloads by kinds: integer and float forms.
Random.InitState(3)
local i = Random.Range(1, 4)
assert(i == math.floor(i) and i >= 1 and i < 4)
local f = Random.Range(0.25, 0.5)
assert(f >= 0.25 and f <= 0.5)

-- Enums, engine kinds.
assert(RuntimePlatform.Android == 11 and type(Application.platform) == "number")
assert(Time.frameCount == 0 and Screen.width > 0)
PlayerPrefs.SetString("greeting", "hi\0there")
assert(PlayerPrefs.GetString("greeting") == "hi\0there", "byte strings keep every byte")
Debug.Log("conventions: engine kinds ok")

-- Value types and their arithmetic.
local q = Quaternion.Euler(0, 90, 0)
assert(q * Vector3.forward == Vector3.right)
assert((Color.white * 0.5).g == 0.5 and Rect(0, 0, 2, 2):Contains(Vector2(1, 1)))

-- 64-bit integers beyond 2^53 as int64 cdata.
assert(LuaHost.Int64(2, 5) == 8589934597LL)

-- Destroyed objects read as absent.
local doomed = GameObject.New("doomed")
GameObject.Destroy(doomed)

-- Routines and frame events, driven by the frame loop.
local updates, fixed = 0, 0
FrameEvent.Update:Add(function() updates = updates + 1 end)
FrameEvent.FixedUpdate:Add(function() fixed = fixed + 1 end)
Routine.Start(function()
  assert(not LuaHost.IsNull(doomed), "destruction waits for the end of the frame")
  Routine.WaitFrames(2)
  assert(LuaHost.IsNull(doomed) and doomed.name == nil and doomed:SetActive(true) == nil, "destroyed")
  Routine.Wait(0.25)
  Routine.WaitEndOfFrame()
  assert(Time.time >= 0.25 and updates >= 15 and fixed >= 10, "time " .. Time.time .. " updates " .. updates)
  print("conventions ok")
end)
