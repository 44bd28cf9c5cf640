// URL pattern benchmarks: compiling a pattern once, and matching page URLs against it (the
// permission check runs one match per remote grant on every command call).
#include <benchmark/benchmark.h>

#include <string>

#include "web/url_pattern.hpp"

namespace {

using pemvira::web::Url;
using pemvira::web::UrlPattern;

void compile_origin_pattern(benchmark::State& state) {
  for (auto _ : state) {
    auto pattern = UrlPattern::parse("https://app.pemvira.jp/*");
    benchmark::DoNotOptimize(pattern);
  }
}
BENCHMARK(compile_origin_pattern);

void match_page_url(benchmark::State& state) {
  const auto pattern = UrlPattern::parse("https://app.pemvira.jp/*");
  const auto url = Url::parse("https://app.pemvira.jp/meetings/1234/record?client=desktop#top");
  for (auto _ : state)
    benchmark::DoNotOptimize(pattern->test(*url));
}
BENCHMARK(match_page_url);

void match_named_groups(benchmark::State& state) {
  const auto pattern = UrlPattern::parse("https://:sub.pemvira.jp/meetings/:id/:action");
  const auto url = Url::parse("https://app.pemvira.jp/meetings/1234/record");
  for (auto _ : state)
    benchmark::DoNotOptimize(pattern->test(*url));
}
BENCHMARK(match_named_groups);

void match_regexp_group(benchmark::State& state) {
  const auto pattern = UrlPattern::parse("https://app.pemvira.jp/meetings/(\\d+)/*");
  const auto url = Url::parse("https://app.pemvira.jp/meetings/1234/record");
  for (auto _ : state)
    benchmark::DoNotOptimize(pattern->test(*url));
}
BENCHMARK(match_regexp_group);

// A page URL of `range` bytes of path: matching time grows linearly and needs no deep stack.
void match_long_url(benchmark::State& state) {
  const auto pattern = UrlPattern::parse("https://app.pemvira.jp/*");
  const auto url = Url::parse("https://app.pemvira.jp/" +
                              std::string(static_cast<std::size_t>(state.range(0)), 'a'));
  for (auto _ : state)
    benchmark::DoNotOptimize(pattern->test(*url));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(match_long_url)->Arg(1 << 10)->Arg(1 << 16);

}  // namespace

BENCHMARK_MAIN();
