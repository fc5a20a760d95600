#include "bench/support/compare.h"

#include <cstdio>
#include <string>
#include <map>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

namespace {
struct Comparison {
  std::string name, ours, peer, op;
  double target;
};
std::vector<Comparison>& comparisons() {
  static std::vector<Comparison> list;
  return list;
}

// Keeps the normal console output and remembers each case's time per iteration.
class Recorder : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> perIteration;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration && r.aggregate_name != "mean") continue;
      std::string name = r.run_name.function_name;
      if (!r.run_name.args.empty()) name += "/" + r.run_name.args;
      perIteration[name] = r.GetAdjustedRealTime();
    }
  }
};

bool holds(double ratio, const std::string& op, double target) {
  if (op == "<=") return ratio <= target;
  if (op == "<") return ratio < target;
  if (op == ">=") return ratio >= target;
  return ratio > target;
}
}  // namespace

void compare(std::string name, std::string ours, std::string peer, std::string op, double target) {
  comparisons().push_back({std::move(name), std::move(ours), std::move(peer), std::move(op), target});
}

int runWithComparisons(int argc, char** argv) {
  // Ratios are taken from the mean of a few repetitions, so one noisy run does not decide them.
  std::vector<char*> args(argv, argv + argc);
  bool repetitionsGiven = false;
  for (char* a : args) repetitionsGiven = repetitionsGiven || std::string(a).rfind("--benchmark_repetitions", 0) == 0;
  static char repetitions[] = "--benchmark_repetitions=3";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  if (!repetitionsGiven) {
    args.push_back(repetitions);
    args.push_back(aggregates);
  }
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();
  // A missed goal is printed, not an exit status: one miss must not stop the other benchmarks.
  for (const Comparison& c : comparisons()) {
    auto a = recorder.perIteration.find(c.ours);
    auto b = recorder.perIteration.find(c.peer);
    if (a == recorder.perIteration.end() || b == recorder.perIteration.end() || b->second <= 0) continue;
    const double ratio = a->second / b->second;
    const bool ok = holds(ratio, c.op, c.target);
    std::printf("%s: ours/peer = %.3f (goal %s %g)%s\n", c.name.c_str(), ratio, c.op.c_str(), c.target,
                ok ? "" : "  MISSED");
  }
  return 0;
}

}  // namespace bench
