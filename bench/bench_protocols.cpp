// The protocol modules, measured in the same run against their floors:
//   pb.encode / pb.decode of a 1 KB player record (nested and repeated fields) from Lua
//       vs libprotobuf's own DynamicMessage serialise / parse of the same message (no Lua at all)
//   sproto.core encode + pack / unpack + decode of the same data vs pb.encode / pb.decode
// Each case makes kCalls calls per iteration: the Lua ones from a Lua loop, the peer from C++ with
// its message and output string reused, as a game server's code would. allocs/call counts every
// operator new of the process (the modules' buffers grow through it); what Lua allocates, the result
// tables and strings, is the VM's own.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <lua.hpp>

#include "bench/support/compare.h"
#include "bench/support/count_allocations.h"
#include "bench/support/lua_loop.h"
#include "engine/core/log.h"
#include "script/vm.h"

namespace {

namespace gp = google::protobuf;

constexpr int kCalls = 100;
const std::string kSet = std::string(BENCH_PROTO_DIR) + "/player.pb";

constexpr const char* kSetup = R"lua(
  local pb = require "pb"
  local core = require "sproto.core"
  local f = assert(io.open(SET, "rb"))
  assert(pb.load(f:read("*a")))
  f:close()
  local schema = core.newproto(require("sprotoparser").parse [[
    .Item { id 0 : integer  count 1 : integer  name 2 : string  bound 3 : boolean }
    .Stats { hp 0 : integer  mp 1 : integer  attack 2 : integer  defense 3 : integer  speed 4 : double }
    .Player {
      uid 0 : integer  name 1 : string  level 2 : integer  gold 3 : integer  stats 4 : Stats
      items 5 : *Item  scores 6 : *integer  friends 7 : *string  guild 8 : string  online 9 : boolean
    }
  ]])
  local st = core.querytype(schema, "Player")
  player = {
    uid = 1234567890123, name = "Brightvale Hero", level = 42, gold = 98765432, guild = "Knights of the Vale",
    online = true, stats = { hp = 1200, mp = 300, attack = 250, defense = 180, speed = 1.25 },
    items = {}, scores = {}, friends = {},
  }
  for i = 1, 30 do player.items[i] = { id = 1000 + i, count = i * 3, name = "item number " .. i, bound = i % 2 == 0 } end
  for i = 1, 40 do player.scores[i] = i * 137 end
  for i = 1, 16 do player.friends[i] = "friend_" .. i end
  pbBytes = pb.encode("bench.Player", player)
  local sprotoBytes = core.encode(st, player)
  local packed = core.pack(sprotoBytes)
  sizes = string.format("pb %d bytes, sproto %d bytes (%d packed)", #pbBytes, #sprotoBytes, #packed)
  -- Both decoders give back what went in.
  local a, b = pb.decode("bench.Player", pbBytes), core.decode(st, core.unpack(packed))
  assert(a.items[30].name == "item number 30" and b.items[30].name == "item number 30" and b.stats.speed == 1.25)
  assert(a.scores[40] == 40 * 137 and b.scores[40] == 40 * 137 and a.uid == b.uid and b.friends[16] == "friend_16")

  local encode, decode, sencode, sdecode, spack, sunpack = pb.encode, pb.decode, core.encode, core.decode, core.pack, core.unpack
  loops = {
    pbEncode = function(n) local s for _ = 1, n do s = encode("bench.Player", player) end return #s end,
    pbDecode = function(n) local t for _ = 1, n do t = decode("bench.Player", pbBytes) end return t.level end,
    sprotoEncodePack = function(n) local s for _ = 1, n do s = spack(sencode(st, player)) end return #s end,
    sprotoUnpackDecode = function(n) local t for _ = 1, n do t = sdecode(st, sunpack(packed)) end return t.level end,
  }
)lua";

struct Fixture {
  Fixture() {
    engine::log::setEnabled(false);
    vm = std::make_unique<script::Vm>();
    L = vm->state();
    lua_pushstring(L, kSet.c_str());
    lua_setglobal(L, "SET");
    if (!vm->doString(kSetup, "bench")) std::abort();
    lua_getglobal(L, "pbBytes");
    bytes.assign(lua_tostring(L, -1), lua_objlen(L, -1));
    lua_getglobal(L, "sizes");
    std::printf("message sizes: %s\n", lua_tostring(L, -1));
    lua_pop(L, 2);

    // The peer: libprotobuf's own dynamic message of the same descriptor set, read once.
    gp::FileDescriptorSet set;
    std::ifstream in(kSet, std::ios::binary);
    if (!set.ParseFromIstream(&in)) std::abort();
    for (const auto& file : set.file())
      if (!pool.BuildFile(file)) std::abort();
    message.reset(factory.GetPrototype(pool.FindMessageTypeByName("bench.Player"))->New());
    if (!message->ParseFromString(bytes)) std::abort();
    std::string again;
    if (!message->SerializeToString(&again) || again.size() != bytes.size()) std::abort();
  }
  std::unique_ptr<script::Vm> vm;
  lua_State* L = nullptr;
  std::string bytes;
  gp::DescriptorPool pool;
  gp::DynamicMessageFactory factory{&pool};
  std::unique_ptr<gp::Message> message;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void reportAllocations(benchmark::State& state, long before) {
  state.counters["allocs/call"] =
      static_cast<double>(bench_support::allocations() - before) / (static_cast<double>(state.iterations()) * kCalls);
}

void runLoop(benchmark::State& state, const char* name) {
  const long before = bench_support::allocations();
  bench_support::runLuaLoop(state, fixture().L, name, kCalls);
  reportAllocations(state, before);
}

void BM_PbEncode(benchmark::State& s) { runLoop(s, "pbEncode"); }
void BM_PbDecode(benchmark::State& s) { runLoop(s, "pbDecode"); }
void BM_SprotoEncodePack(benchmark::State& s) { runLoop(s, "sprotoEncodePack"); }
void BM_SprotoUnpackDecode(benchmark::State& s) { runLoop(s, "sprotoUnpackDecode"); }

void BM_DynamicMessageSerialize(benchmark::State& state) {
  Fixture& f = fixture();
  std::string out;
  const long before = bench_support::allocations();
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      f.message->SerializeToString(&out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  reportAllocations(state, before);
}

void BM_DynamicMessageParse(benchmark::State& state) {
  Fixture& f = fixture();
  const long before = bench_support::allocations();
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) benchmark::DoNotOptimize(f.message->ParseFromString(f.bytes));
  }
  reportAllocations(state, before);
}

BENCHMARK(BM_PbEncode);
BENCHMARK(BM_DynamicMessageSerialize);
BENCHMARK(BM_PbDecode);
BENCHMARK(BM_DynamicMessageParse);
BENCHMARK(BM_SprotoEncodePack);
BENCHMARK(BM_SprotoUnpackDecode);

}  // namespace

int main(int argc, char** argv) {
  // The cases are compared in pairs, so a busy machine's drift must not land on one side: ten
  // repetitions, interleaved at random, unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  bool given = false;
  for (char* a : args) given = given || std::string(a).rfind("--benchmark_repetitions", 0) == 0;
  static char repetitions[] = "--benchmark_repetitions=10";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (!given) {
    args.push_back(repetitions);
    args.push_back(interleave);
  }
  bench::compare("pb_encode", "BM_PbEncode", "BM_DynamicMessageSerialize", "<=", 2.0);
  bench::compare("pb_decode", "BM_PbDecode", "BM_DynamicMessageParse", "<=", 2.0);
  bench::compare("sproto_encode_pack", "BM_SprotoEncodePack", "BM_PbEncode", "<=", 1.0);
  bench::compare("sproto_unpack_decode", "BM_SprotoUnpackDecode", "BM_PbDecode", "<=", 1.0);
  fixture();
  return bench::runWithComparisons(static_cast<int>(args.size()), args.data());
}
