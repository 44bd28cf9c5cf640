// Links only when Google Benchmark was built with this build's standard library: Benchmark::Name
// takes a std::string, whose mangled name differs between libstdc++ and libc++.
#include <benchmark/benchmark.h>

#include <string>

static void nothing(benchmark::State& state) {
  for (auto _ : state) {
  }
}
BENCHMARK(nothing)->Name(std::string("nothing"));
BENCHMARK_MAIN();
