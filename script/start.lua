-- The binding layer's start script, built into the host and run once when a VM starts, before the
-- host classes are bound. It defines what is faster and simpler written in Lua than bound from C++:
-- the value types, routines, per-frame events and the LuaHost helpers. The host passes its hooks in
-- `host` and keeps the table returned at the end.
local host = ...

local ffi = require("ffi")
local bit = require("bit")
local sqrt, acos, asin, atan2, cos, sin, abs, floor = math.sqrt, math.acos, math.asin, math.atan2, math.cos,
  math.sin, math.abs, math.floor
local min, max = math.min, math.max
local rawget, rawset, setmetatable, getmetatable, type, select, tostring, error, format =
  rawget, rawset, setmetatable, getmetatable, type, select, tostring, error, string.format
local xpcall, traceback = xpcall, debug.traceback
local cocreate, coresume, costatus, corunning, coyield =
  coroutine.create, coroutine.resume, coroutine.status, coroutine.running, coroutine.yield

local deg2rad, rad2deg = math.pi / 180, 180 / math.pi
local kEpsilon = 1e-5

-- A value type's class table doubles as its instances' metatable: methods are found by raw lookup,
-- computed properties (magnitude, normalized, ...) through `props`, class constants through `statics`.
local function valueType(name, props, statics, new)
  local class = {}
  class.__index = function(t, k)
    local m = rawget(class, k)
    if m ~= nil then return m end
    local p = props[k]
    if p ~= nil then return p(t) end
    return nil
  end
  setmetatable(class, {
    __call = function(_, ...) return new(...) end,
    __index = function(_, k)
      local s = statics[k]
      if s ~= nil then return s() end
      return nil
    end,
  })
  class.New = new
  return class
end

local function clamp(x, lo, hi) if x < lo then return lo elseif x > hi then return hi end return x end
local function clamp01(t) return clamp(t, 0, 1) end
local function isNumber(v) return type(v) == "number" end

---------------------------------------------------------------- Vector2

local V2props, V2statics = {}, {}
local Vector2
local function v2(x, y) return setmetatable({ x = x or 0, y = y or 0 }, Vector2) end
Vector2 = valueType("Vector2", V2props, V2statics, v2)

function Vector2.__add(a, b) return v2(a.x + b.x, a.y + b.y) end
function Vector2.__sub(a, b) return v2(a.x - b.x, a.y - b.y) end
function Vector2.__mul(a, b)
  if isNumber(a) then return v2(a * b.x, a * b.y) end
  if isNumber(b) then return v2(a.x * b, a.y * b) end
  return v2(a.x * b.x, a.y * b.y)
end
function Vector2.__div(a, b)
  if isNumber(b) then return v2(a.x / b, a.y / b) end
  return v2(a.x / b.x, a.y / b.y)
end
function Vector2.__unm(a) return v2(-a.x, -a.y) end
function Vector2.__eq(a, b)
  local dx, dy = a.x - b.x, a.y - b.y
  return dx * dx + dy * dy < kEpsilon * kEpsilon
end
function Vector2.__tostring(a) return format("(%.2f, %.2f)", a.x, a.y) end

function Vector2.Set(a, x, y) a.x, a.y = x, y return a end
function Vector2.Clone(a) return v2(a.x, a.y) end
function Vector2.SqrMagnitude(a) return a.x * a.x + a.y * a.y end
function Vector2.Magnitude(a) return sqrt(a.x * a.x + a.y * a.y) end
function Vector2.Normalize(a)
  local m = sqrt(a.x * a.x + a.y * a.y)
  if m > kEpsilon then a.x, a.y = a.x / m, a.y / m else a.x, a.y = 0, 0 end
  return a
end
function Vector2.Normalized(a) return Vector2.Normalize(v2(a.x, a.y)) end
function Vector2.Dot(a, b) return a.x * b.x + a.y * b.y end
function Vector2.Distance(a, b) local dx, dy = a.x - b.x, a.y - b.y return sqrt(dx * dx + dy * dy) end
function Vector2.Lerp(a, b, t) t = clamp01(t) return v2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t) end
function Vector2.Scale(a, b) return v2(a.x * b.x, a.y * b.y) end
function Vector2.Angle(a, b)
  local d = sqrt(Vector2.SqrMagnitude(a) * Vector2.SqrMagnitude(b))
  if d < 1e-15 then return 0 end
  return acos(clamp(Vector2.Dot(a, b) / d, -1, 1)) * rad2deg
end
V2props.magnitude = Vector2.Magnitude
V2props.sqrMagnitude = Vector2.SqrMagnitude
V2props.normalized = Vector2.Normalized
V2statics.zero = function() return v2(0, 0) end
V2statics.one = function() return v2(1, 1) end
V2statics.up = function() return v2(0, 1) end
V2statics.down = function() return v2(0, -1) end
V2statics.left = function() return v2(-1, 0) end
V2statics.right = function() return v2(1, 0) end

---------------------------------------------------------------- Vector3

local V3props, V3statics = {}, {}
local Vector3
local function v3(x, y, z) return setmetatable({ x = x or 0, y = y or 0, z = z or 0 }, Vector3) end
Vector3 = valueType("Vector3", V3props, V3statics, v3)

function Vector3.__add(a, b) return v3(a.x + b.x, a.y + b.y, a.z + b.z) end
function Vector3.__sub(a, b) return v3(a.x - b.x, a.y - b.y, a.z - b.z) end
function Vector3.__mul(a, b)
  if isNumber(a) then return v3(a * b.x, a * b.y, a * b.z) end
  if isNumber(b) then return v3(a.x * b, a.y * b, a.z * b) end
  return v3(a.x * b.x, a.y * b.y, a.z * b.z)
end
function Vector3.__div(a, b)
  if isNumber(b) then return v3(a.x / b, a.y / b, a.z / b) end
  return v3(a.x / b.x, a.y / b.y, a.z / b.z)
end
function Vector3.__unm(a) return v3(-a.x, -a.y, -a.z) end
function Vector3.__eq(a, b)
  local dx, dy, dz = a.x - b.x, a.y - b.y, a.z - b.z
  return dx * dx + dy * dy + dz * dz < kEpsilon * kEpsilon
end
function Vector3.__tostring(a) return format("(%.2f, %.2f, %.2f)", a.x, a.y, a.z) end

function Vector3.Set(a, x, y, z) a.x, a.y, a.z = x, y, z return a end
function Vector3.Clone(a) return v3(a.x, a.y, a.z) end
function Vector3.SqrMagnitude(a) return a.x * a.x + a.y * a.y + a.z * a.z end
function Vector3.Magnitude(a) return sqrt(a.x * a.x + a.y * a.y + a.z * a.z) end
function Vector3.Normalize(a)
  local m = sqrt(a.x * a.x + a.y * a.y + a.z * a.z)
  if m > kEpsilon then a.x, a.y, a.z = a.x / m, a.y / m, a.z / m else a.x, a.y, a.z = 0, 0, 0 end
  return a
end
function Vector3.Normalized(a) return Vector3.Normalize(v3(a.x, a.y, a.z)) end
function Vector3.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z end
function Vector3.Cross(a, b) return v3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x) end
function Vector3.Distance(a, b)
  local dx, dy, dz = a.x - b.x, a.y - b.y, a.z - b.z
  return sqrt(dx * dx + dy * dy + dz * dz)
end
function Vector3.Lerp(a, b, t)
  t = clamp01(t)
  return v3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t)
end
function Vector3.Scale(a, b) return v3(a.x * b.x, a.y * b.y, a.z * b.z) end
function Vector3.Min(a, b) return v3(min(a.x, b.x), min(a.y, b.y), min(a.z, b.z)) end
function Vector3.Max(a, b) return v3(max(a.x, b.x), max(a.y, b.y), max(a.z, b.z)) end
function Vector3.Angle(a, b)
  local d = sqrt(Vector3.SqrMagnitude(a) * Vector3.SqrMagnitude(b))
  if d < 1e-15 then return 0 end
  return acos(clamp(Vector3.Dot(a, b) / d, -1, 1)) * rad2deg
end
function Vector3.MoveTowards(a, b, maxDelta)
  local d = b - a
  local m = Vector3.Magnitude(d)
  if m <= maxDelta or m == 0 then return v3(b.x, b.y, b.z) end
  return a + d / m * maxDelta
end
V3props.magnitude = Vector3.Magnitude
V3props.sqrMagnitude = Vector3.SqrMagnitude
V3props.normalized = Vector3.Normalized
V3statics.zero = function() return v3(0, 0, 0) end
V3statics.one = function() return v3(1, 1, 1) end
V3statics.up = function() return v3(0, 1, 0) end
V3statics.down = function() return v3(0, -1, 0) end
V3statics.left = function() return v3(-1, 0, 0) end
V3statics.right = function() return v3(1, 0, 0) end
V3statics.forward = function() return v3(0, 0, 1) end
V3statics.back = function() return v3(0, 0, -1) end

---------------------------------------------------------------- Quaternion

local Qprops, Qstatics = {}, {}
local Quaternion
local function quat(x, y, z, w) return setmetatable({ x = x or 0, y = y or 0, z = z or 0, w = w or 1 }, Quaternion) end
Quaternion = valueType("Quaternion", Qprops, Qstatics, quat)

local function qmul(a, b)
  return quat(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
              a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
              a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
              a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z)
end
-- q * v rotates the vector v by q.
function Quaternion.__mul(a, b)
  if getmetatable(b) == Quaternion then return qmul(a, b) end
  local x, y, z, w = a.x, a.y, a.z, a.w
  local tx, ty, tz = 2 * (y * b.z - z * b.y), 2 * (z * b.x - x * b.z), 2 * (x * b.y - y * b.x)
  return v3(b.x + w * tx + y * tz - z * ty, b.y + w * ty + z * tx - x * tz, b.z + w * tz + x * ty - y * tx)
end
function Quaternion.__eq(a, b) return Quaternion.Dot(a, b) > 1 - 1e-6 end
function Quaternion.__tostring(a) return format("(%.5f, %.5f, %.5f, %.5f)", a.x, a.y, a.z, a.w) end

function Quaternion.Set(a, x, y, z, w) a.x, a.y, a.z, a.w = x, y, z, w return a end
function Quaternion.Clone(a) return quat(a.x, a.y, a.z, a.w) end
function Quaternion.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w end
function Quaternion.Inverse(a) return quat(-a.x, -a.y, -a.z, a.w) end
function Quaternion.Normalize(a)
  local m = sqrt(a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w)
  if m < kEpsilon then a.x, a.y, a.z, a.w = 0, 0, 0, 1 else a.x, a.y, a.z, a.w = a.x / m, a.y / m, a.z / m, a.w / m end
  return a
end
function Quaternion.Normalized(a) return Quaternion.Normalize(quat(a.x, a.y, a.z, a.w)) end
-- Degrees about the axis.
function Quaternion.AngleAxis(angle, axis)
  local n = Vector3.Normalized(axis)
  local h = angle * deg2rad * 0.5
  local s = sin(h)
  return quat(n.x * s, n.y * s, n.z * s, cos(h))
end
-- Euler angles in degrees, applied Z, then X, then Y (the engine's convention).
function Quaternion.Euler(x, y, z)
  if type(x) == "table" then x, y, z = x.x, x.y, x.z end
  local hx, hy, hz = x * deg2rad * 0.5, y * deg2rad * 0.5, z * deg2rad * 0.5
  local qx = quat(sin(hx), 0, 0, cos(hx))
  local qy = quat(0, sin(hy), 0, cos(hy))
  local qz = quat(0, 0, sin(hz), cos(hz))
  return qmul(qmul(qy, qx), qz)
end
local function angle360(a)
  a = a % 360
  if abs(a - 360) < 1e-4 or abs(a) < 1e-4 then return 0 end
  return a
end
function Quaternion.ToEulerAngles(q)
  local x, y, z, w = q.x, q.y, q.z, q.w
  local sx = clamp(2 * (w * x - y * z), -1, 1)
  local ex = asin(sx)
  local ey, ez
  if abs(sx) > 0.99999 then
    ey = atan2(-2 * (x * z - w * y), 1 - 2 * (y * y + z * z))
    ez = 0
  else
    ey = atan2(2 * (x * z + w * y), 1 - 2 * (x * x + y * y))
    ez = atan2(2 * (x * y + w * z), 1 - 2 * (x * x + z * z))
  end
  return v3(angle360(ex * rad2deg), angle360(ey * rad2deg), angle360(ez * rad2deg))
end
function Quaternion.Angle(a, b)
  local d = min(abs(Quaternion.Dot(a, b)), 1)
  return d > 1 - 1e-6 and 0 or 2 * acos(d) * rad2deg
end
function Quaternion.Slerp(a, b, t)
  t = clamp01(t)
  local d = Quaternion.Dot(a, b)
  local bx, by, bz, bw = b.x, b.y, b.z, b.w
  if d < 0 then d, bx, by, bz, bw = -d, -bx, -by, -bz, -bw end
  local s0, s1
  if d > 0.9995 then
    s0, s1 = 1 - t, t
  else
    local th = acos(d)
    local st = sin(th)
    s0, s1 = sin((1 - t) * th) / st, sin(t * th) / st
  end
  return Quaternion.Normalize(quat(a.x * s0 + bx * s1, a.y * s0 + by * s1, a.z * s0 + bz * s1, a.w * s0 + bw * s1))
end
Qprops.eulerAngles = Quaternion.ToEulerAngles
Qprops.normalized = Quaternion.Normalized
Qstatics.identity = function() return quat(0, 0, 0, 1) end

---------------------------------------------------------------- Color

local Cprops, Cstatics = {}, {}
local Color
local function color(r, g, b, a) return setmetatable({ r = r or 0, g = g or 0, b = b or 0, a = a or 1 }, Color) end
Color = valueType("Color", Cprops, Cstatics, color)

function Color.__add(a, b) return color(a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a) end
function Color.__sub(a, b) return color(a.r - b.r, a.g - b.g, a.b - b.b, a.a - b.a) end
function Color.__mul(a, b)
  if isNumber(a) then return color(a * b.r, a * b.g, a * b.b, a * b.a) end
  if isNumber(b) then return color(a.r * b, a.g * b, a.b * b, a.a * b) end
  return color(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a)
end
function Color.__div(a, b) return color(a.r / b, a.g / b, a.b / b, a.a / b) end
function Color.__eq(a, b)
  return abs(a.r - b.r) < kEpsilon and abs(a.g - b.g) < kEpsilon and abs(a.b - b.b) < kEpsilon and abs(a.a - b.a) < kEpsilon
end
function Color.__tostring(a) return format("RGBA(%.3f, %.3f, %.3f, %.3f)", a.r, a.g, a.b, a.a) end
function Color.Clone(a) return color(a.r, a.g, a.b, a.a) end
function Color.Lerp(a, b, t)
  t = clamp01(t)
  return color(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t)
end
Cprops.grayscale = function(c) return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b end
for name, rgba in pairs({ red = { 1, 0, 0, 1 }, green = { 0, 1, 0, 1 }, blue = { 0, 0, 1, 1 }, white = { 1, 1, 1, 1 },
                          black = { 0, 0, 0, 1 }, yellow = { 1, 0.92156863, 0.015686275, 1 }, cyan = { 0, 1, 1, 1 },
                          magenta = { 1, 0, 1, 1 }, gray = { 0.5, 0.5, 0.5, 1 }, grey = { 0.5, 0.5, 0.5, 1 },
                          clear = { 0, 0, 0, 0 } }) do
  Cstatics[name] = function() return color(rgba[1], rgba[2], rgba[3], rgba[4]) end
end

---------------------------------------------------------------- Rect

local Rprops, Rstatics = {}, {}
local Rect
local function rect(x, y, w, h) return setmetatable({ x = x or 0, y = y or 0, width = w or 0, height = h or 0 }, Rect) end
Rect = valueType("Rect", Rprops, Rstatics, rect)

function Rect.__eq(a, b) return a.x == b.x and a.y == b.y and a.width == b.width and a.height == b.height end
function Rect.__tostring(a) return format("(x:%.2f, y:%.2f, width:%.2f, height:%.2f)", a.x, a.y, a.width, a.height) end
function Rect.Clone(a) return rect(a.x, a.y, a.width, a.height) end
function Rect.MinMaxRect(xmin, ymin, xmax, ymax) return rect(xmin, ymin, xmax - xmin, ymax - ymin) end
-- True when the point (a Vector2 or Vector3) lies inside; the maximum edges are outside.
function Rect.Contains(a, p)
  return p.x >= a.x and p.x < a.x + a.width and p.y >= a.y and p.y < a.y + a.height
end
function Rect.Overlaps(a, b)
  return b.x < a.x + a.width and b.x + b.width > a.x and b.y < a.y + a.height and b.y + b.height > a.y
end
Rprops.xMin = function(a) return a.x end
Rprops.yMin = function(a) return a.y end
Rprops.xMax = function(a) return a.x + a.width end
Rprops.yMax = function(a) return a.y + a.height end
Rprops.center = function(a) return v2(a.x + a.width / 2, a.y + a.height / 2) end
Rprops.position = function(a) return v2(a.x, a.y) end
Rprops.size = function(a) return v2(a.width, a.height) end
Rstatics.zero = function() return rect(0, 0, 0, 0) end

_G.Vector2, _G.Vector3, _G.Quaternion, _G.Color, _G.Rect = Vector2, Vector3, Quaternion, Color, Rect

---------------------------------------------------------------- 64-bit integers

-- Integers beyond 2^53 travel as int64 cdata; the host builds and splits them through these.
local int64 = ffi.typeof("int64_t")
local function makeInt64(hi, lo) return ffi.cast(int64, hi) * 4294967296LL + lo end
local function splitInt64(v)
  v = ffi.cast(int64, v)
  return tonumber(bit.arshift(v, 32)), tonumber(bit.band(v, 0xffffffffLL))
end

---------------------------------------------------------------- routines

-- A routine is a coroutine that waits by yielding a wait record; the host resumes it from the frame
-- loop: frame and time waits in the routines phase, end-of-frame waits after the late-frame hooks.
local NONE, FRAMES, GAME_TIME, REAL_TIME, END_OF_FRAME, CONDITION = 0, 1, 2, 3, 4, 5
local routines = {}   -- running routines in start order
local byThread = {}   -- coroutine -> routine
local inEndOfFrame = false

local Routine = {}
local RoutineHandle = { __index = {} }
RoutineHandle.__tostring = function(r) return "Routine" .. (r.done and " (finished)" or "") end

local function finish(r)
  if r.done then return end
  r.done = true
  byThread[r.co] = nil
end

local function resume(r, ...)
  local ok, err = coresume(r.co, ...)
  if not ok then
    host.report(traceback(r.co, tostring(err)))
    finish(r)
  elseif costatus(r.co) == "dead" then
    finish(r)
  end
end

-- Starts f(...) as a routine: it runs up to its first wait now, then from the frame loop.
function Routine.Start(f, ...)
  if type(f) ~= "function" then error("Routine.Start expects a function, got " .. type(f), 2) end
  local r = setmetatable({ co = cocreate(f), kind = NONE, done = false }, RoutineHandle)
  byThread[r.co] = r
  routines[#routines + 1] = r
  resume(r, ...)
  return r
end

function Routine.Stop(r)
  if r ~= nil and getmetatable(r) == RoutineHandle then finish(r) end
end
function Routine.IsRunning(r) return r ~= nil and getmetatable(r) == RoutineHandle and not r.done end
function Routine.Count()
  local n = 0
  for i = 1, #routines do if not routines[i].done then n = n + 1 end end
  return n
end

local function runningRoutine(name)
  local r = byThread[corunning() or false]
  if r == nil then error("Routine." .. name .. " must be called inside a routine started with Routine.Start", 3) end
  return r
end
local function wait(r, kind, a, b)
  local _, _, frame = host.now()
  r.kind, r.a, r.b, r.frame = kind, a, b, frame
  coyield()
  r.kind = NONE
end

-- Waits this many frames (1 when not given): resumes in a later frame's routines phase.
function Routine.WaitFrames(n)
  local r = runningRoutine("WaitFrames")
  local _, _, frame = host.now()
  wait(r, FRAMES, frame + max(1, floor(n or 1)))
end
Routine.NextFrame = function() local r = runningRoutine("NextFrame") local _, _, f = host.now() wait(r, FRAMES, f + 1) end
-- Waits game seconds (scaled; stops while the time scale is 0).
function Routine.Wait(seconds)
  local r = runningRoutine("Wait")
  local t = host.now()
  wait(r, GAME_TIME, t + (seconds or 0))
end
-- Waits real seconds, whatever the time scale.
function Routine.WaitReal(seconds)
  local r = runningRoutine("WaitReal")
  local _, u = host.now()
  wait(r, REAL_TIME, u + (seconds or 0))
end
-- Waits for the end of this frame (after the late-frame events); the next frame's when called there.
function Routine.WaitEndOfFrame()
  local r = runningRoutine("WaitEndOfFrame")
  local _, _, frame = host.now()
  wait(r, END_OF_FRAME, inEndOfFrame and frame + 1 or frame)
end
-- Waits until cond() is true, checked once a frame from the next frame on.
function Routine.WaitUntil(cond)
  if type(cond) ~= "function" then error("Routine.WaitUntil expects a function", 2) end
  wait(runningRoutine("WaitUntil"), CONDITION, cond)
end
_G.Routine = Routine

local function compact()
  local j = 1
  for i = 1, #routines do
    local r = routines[i]
    if not r.done then routines[j] = r j = j + 1 end
  end
  for i = #routines, j, -1 do routines[i] = nil end
end

local function driveFrame(time, unscaled, frame)
  local n = #routines
  for i = 1, n do
    local r = routines[i]
    if not r.done and r.frame ~= nil and frame > r.frame then
      local kind, ready = r.kind, false
      if kind == FRAMES then ready = frame >= r.a
      elseif kind == GAME_TIME then ready = time >= r.a
      elseif kind == REAL_TIME then ready = unscaled >= r.a
      elseif kind == CONDITION then
        local ok, res = xpcall(r.a, traceback)
        if not ok then host.report(res) finish(r) else ready = res and true or false end
      end
      if ready and not r.done then resume(r) end
    end
  end
  compact()
end

local function driveEndOfFrame(frame)
  inEndOfFrame = true
  local n = #routines
  for i = 1, n do
    local r = routines[i]
    if not r.done and r.kind == END_OF_FRAME and r.a <= frame then resume(r) end
  end
  inEndOfFrame = false
  compact()
end

---------------------------------------------------------------- per-frame events

-- An event scripts subscribe to with ev:Add(f[, obj]); f(obj) (or f()) runs once per raise. Removal
-- takes effect at once; a listener added while the event runs first runs on the next raise.
local Event = {}
Event.__index = Event
local function newEvent(name) return setmetatable({ name = name, fns = {}, objs = {}, n = 0 }, Event) end
function Event:Add(f, obj)
  if type(f) ~= "function" then error(self.name .. ":Add expects a function", 2) end
  local n = self.n + 1
  self.fns[n], self.objs[n], self.n = f, obj or false, n
end
function Event:Remove(f, obj)
  obj = obj or false
  for i = 1, self.n do
    if self.fns[i] == f and self.objs[i] == obj then self.fns[i] = false return true end
  end
  return false
end
function Event:Clear() for i = 1, self.n do self.fns[i] = false end end
function Event:Count()
  local c = 0
  for i = 1, self.n do if self.fns[i] then c = c + 1 end end
  return c
end
function Event:Raise()
  local fns, objs, n = self.fns, self.objs, self.n
  for i = 1, n do
    local f = fns[i]
    if f then
      local o = objs[i]
      local ok, err
      if o then ok, err = xpcall(f, traceback, o) else ok, err = xpcall(f, traceback) end
      if not ok then host.report(err) end
    end
  end
  -- drop removed listeners
  local j = 0
  for i = 1, self.n do
    if fns[i] then j = j + 1 fns[j], objs[j] = fns[i], objs[i] end
  end
  for i = j + 1, self.n do fns[i], objs[i] = nil, nil end
  self.n = j
end

local FrameEvent = { Update = newEvent("FrameEvent.Update"), LateUpdate = newEvent("FrameEvent.LateUpdate"),
                     FixedUpdate = newEvent("FrameEvent.FixedUpdate") }
_G.FrameEvent = FrameEvent

-- Fixed steps run before the frame's Update, as many as the game time that passed calls for.
local fixedAccumulated = 0
local kMaxFixedSteps = 8
local function driveUpdate(dt, fixedDt)
  if fixedDt > 0 then
    fixedAccumulated = fixedAccumulated + dt
    local steps = 0
    while fixedAccumulated >= fixedDt - 1e-9 and steps < kMaxFixedSteps do
      fixedAccumulated = fixedAccumulated - fixedDt
      steps = steps + 1
      FrameEvent.FixedUpdate:Raise()
    end
    if steps == kMaxFixedSteps then fixedAccumulated = 0 end
  end
  FrameEvent.Update:Raise()
end
local function driveLateUpdate() FrameEvent.LateUpdate:Raise() end

---------------------------------------------------------------- LuaHost helpers

local LuaHost = _G.LuaHost or {}
_G.LuaHost = LuaHost
LuaHost.IsNull = host.isNull
LuaHost.Int64 = function(hi, lo) return makeInt64(hi, lo) end

-- Per-class instance metatables: methods by raw lookup, properties through their getters and setters.
-- The accessors are tail-called: the compiled loop then goes on right after the host call, and their
-- errors point at the script line that used the member.
-- A class with operations named "[]" and "[]=" answers obj[i] and obj[i] = v for number keys.
local function classMeta(methods, getters, setters, reject)
  local mt = {}
  local indexGet, indexSet = methods["[]"], methods["[]="]
  mt.__index = function(obj, key)
    local m = methods[key]
    if m ~= nil then return m end
    local g = getters[key]
    if g ~= nil then return g(obj) end
    if indexGet ~= nil and type(key) == "number" then return indexGet(obj, key) end
    return nil
  end
  mt.__newindex = function(obj, key, value)
    local s = setters[key]
    if s ~= nil then return s(obj, value) end
    if indexSet ~= nil and type(key) == "number" then return indexSet(obj, key, value) end
    return reject(obj, key)
  end
  return mt
end

-- Class tables: static fields through their getters and setters; other new keys are stored as given.
local function classTableMeta(getters, setters, readOnly)
  local mt = {}
  mt.__index = function(_, key)
    local g = getters[key]
    if g ~= nil then return g() end
    return nil
  end
  mt.__newindex = function(t, key, value)
    local s = setters[key]
    if s ~= nil then return s(value) end
    if getters[key] ~= nil then return readOnly(key) end
    rawset(t, key, value)
  end
  mt.__call = function(t, ...)
    local new = rawget(t, "New")
    if new == nil then error(tostring(mt.__typename) .. " has no constructor", 2) end
    return new(...)
  end
  return mt
end

return {
  vector2 = Vector2, vector3 = Vector3, quaternion = Quaternion, color = Color, rect = Rect,
  int64Make = makeInt64, int64Split = splitInt64,
  classMeta = classMeta, classTableMeta = classTableMeta,
  driveFrame = driveFrame, driveEndOfFrame = driveEndOfFrame,
  driveUpdate = driveUpdate, driveLateUpdate = driveLateUpdate,
  routineCount = Routine.Count,
}
