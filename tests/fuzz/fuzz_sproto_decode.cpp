// Feeds arbitrary bytes to sproto.core's decode and unpack (alone and one after the other) and to
// newproto as a schema: they must decode, or raise, never crash or allocate without bound.
#include "tests/fuzz/script_fuzz.h"

const char* const fuzzing::kSetup = R"lua(
    local core = require "sproto.core"
    local schema = core.newproto(require("sprotoparser").parse [[
      .Person {
        name 0 : string
        age 1 : integer
        marital 2 : boolean
        children 3 : *Person
        .Phone { number 0 : string  kind 1 : integer }
        phones 4 : *Phone(number)
        height 5 : integer(2)
      }
      .Data {
        numbers 0 : *integer
        bools 1 : *boolean
        number 2 : integer
        double 4 : double
        doubles 5 : *double
        names 7 : *string
        dict 8 : *Pair()
        people 9 : *Person
        owner 10 : Person
      }
      .Pair { key 0 : string  value 1 : integer }
      .Node { value 0 : integer  next 1 : Node }
    ]])
    local types = { core.querytype(schema, "Data"), core.querytype(schema, "Person"), core.querytype(schema, "Node") }
    function fuzz(bytes)
      if #bytes == 0 then return end
      local selector = bytes:byte(1)
      local body = bytes:sub(2)
      local st = types[selector % #types + 1]
      if selector >= 192 then
        local sp = core.newproto(body)
        if sp then core.deleteproto(sp) end
      elseif selector >= 128 then
        local ok, unpacked = pcall(core.unpack, body)
        if ok then pcall(core.decode, st, unpacked) end
      else
        local ok, t = pcall(core.decode, st, body)
        if ok then core.pack(core.encode(st, t)) end
      end
    end
  )lua";
