// Permission check benchmarks: building the configuration and table (once, at start-up), and
// checking one command call (every call a page makes).
#include <benchmark/benchmark.h>

#include "shell/app_config.hpp"

namespace {

using pemvira::shell::build_app_config;

void build_configuration(benchmark::State& state) {
  for (auto _ : state) {
    // The configuration lives inside the loop body, so each iteration times its destruction as
    // well as its construction.
    auto config = build_app_config();
    benchmark::DoNotOptimize(config);
  }
}
BENCHMARK(build_configuration)->Unit(benchmark::kMicrosecond);

void admit_remote_call(benchmark::State& state) {
  // Built before the loop, as is the page address, so that the timing covers the admit call alone.
  const auto config = build_app_config();
  // The origin comes from the embedded manifest, so the page follows it when the manifest changes.
  const auto page = pemvira::web::Url::parse(
      std::string(pemvira::shell::embedded_manifest_texts().production_origin) +
      "/settings?client=desktop");
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        config->permissions.admit("start_meeting_capture", "main", "main", *page, false));
  }
}
BENCHMARK(admit_remote_call);

void refuse_remote_shell_call(benchmark::State& state) {
  const auto config = build_app_config();
  const auto page = pemvira::web::Url::parse("https://elsewhere.example/");
  for (auto _ : state) {
    // Both page and command differ from the benchmark above, so neither alone explains a gap
    // between the timings.
    benchmark::DoNotOptimize(config->permissions.admit("app|name", "main", "main", *page, false));
  }
}
BENCHMARK(refuse_remote_shell_call);

}  // namespace

BENCHMARK_MAIN();
