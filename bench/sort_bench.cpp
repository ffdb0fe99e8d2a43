// SORT$: sorting a list of fields, and adding records to a sorted list.
//
// Both are O(n log n) overall: the sort of 32,000 fields should take about
// four times the sort of 8,000 (within 5x), and adding 50,000 records well
// under a second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/expr.h"
#include "runtime/fn.h"
#include "runtime/stack.h"
#include "runtime/vars.h"

namespace wl {
namespace {

struct Fixture {
  Fixture() {
    _rtStart();
    _fnStart();
  }
  ~Fixture() { _rtClose(); }
};

// n one-letter fields in a scrambled order (32,000 nearly fill a text).
std::string scrambled(int n) {
  std::string list;
  for (int i = 0; i < n; ++i) {
    if (i) list += ',';
    list += static_cast<char>('a' + (i * 7919) % 26);
  }
  return list;
}

void BM_SortList(benchmark::State& state) {
  Fixture fx;
  const std::string list = scrambled(static_cast<int>(state.range(0)));
  if (_varSetText("L$"_s, Str::of(list)) != kOk) return state.SkipWithError("no list");
  for (auto _ : state) {
    Mark m = _stackMark();
    if (_exprEval("SORT$(L$)"_s) != kExprText) state.SkipWithError("sort failed");
    benchmark::DoNotOptimize(_stackTop().data());
    _stackRelease(m);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SortList)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond)->Complexity();

// n records added one by one in scrambled key order, then the list freed.
void BM_SortedListAdds(benchmark::State& state) {
  Fixture fx;
  const int n = static_cast<int>(state.range(0));
  std::vector<std::string> keys;
  for (int i = 0; i < n; ++i) keys.push_back(std::to_string(100000000 + (i * 7919LL) % 1000003));
  for (auto _ : state) {
    Mark m = _stackMark();
    if (_exprEval("D$=SORT$('NEW';12;9)"_s) != kExprText) state.SkipWithError("no list");
    for (const std::string& k : keys) {
      _varSetText("R$"_s, Str::of(k));
      if (_exprEval("D$=SORT$('ADD';D$;R$)"_s) != kExprText) state.SkipWithError("add failed");
      _stackRelease(m);
    }
    if (_exprEval("SORT$('KILL';D$)"_s) != kExprText) state.SkipWithError("kill failed");
    _stackRelease(m);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SortedListAdds)->Arg(12500)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace wl
