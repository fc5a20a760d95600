// Same-run comparisons between our code and a reference ("peer"), printed as
// `NAME: ours/peer = RATIO (goal OP TARGET)`.
#pragma once

#include <string>

namespace bench {

// Runs the registered Google Benchmark cases, then prints one line per registered comparison of two
// cases' mean real times.
int runWithComparisons(int argc, char** argv);

// Compares the benchmark named `ours` with the one named `peer`; the goal reads "ours/peer OP target".
void compare(std::string name, std::string ours, std::string peer, std::string op, double target);

}  // namespace bench
