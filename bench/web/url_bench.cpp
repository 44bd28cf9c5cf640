// Parsing and serialising the URL corpus in process: ns per URL.
#include <benchmark/benchmark.h>

#include "url_corpus.hpp"
#include "web/url.hpp"

namespace {

using pemvira::web::Url;

// Built on the first call and kept for the rest of the run, so both benchmarks go over the same
// 20000 entries.
const std::vector<pemvira::bench::UrlCorpusEntry>& corpus() {
  static const auto entries = pemvira::bench::make_url_corpus(20000);
  return entries;
}

// Each entry as url-probe handles it: the base text (if any) parsed too, then the href.
void BM_ParseAndSerialize(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& entry : corpus()) {
      const auto url =
          entry.base.empty() ? Url::parse(entry.input) : Url::parse(entry.input, entry.base);
      if (url) {
        const std::string href = url->href();
        bytes += href.size();
        benchmark::DoNotOptimize(href.data());
      }
    }
  }
  benchmark::DoNotOptimize(bytes);
  // An inverted rate is seconds per URL: 10 passes over 20000 entries in 0.1 s is 2,000,000 per
  // second, inverted 5e-7 s, or 500 ns. Entries that fail to parse count too.
  state.counters["ns_per_url"] =
      benchmark::Counter(static_cast<double>(state.iterations() * corpus().size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["urls"] = static_cast<double>(corpus().size());
}
BENCHMARK(BM_ParseAndSerialize)->Unit(benchmark::kMillisecond);

// The same with a parsed base reused, and all eleven getters read.
void BM_ParseWithParsedBaseAndGetters(benchmark::State& state) {
  // Bases are parsed before the timed loop, so their cost stays out of the result. Index i here
  // must match index i in the corpus, hence an empty slot for an entry without a base.
  std::vector<std::optional<Url>> bases;
  for (const auto& entry : corpus()) {
    bases.push_back(entry.base.empty() ? std::nullopt
                                       : std::optional<Url>(*Url::parse(entry.base)));
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < corpus().size(); ++i) {
      // The pointer leads into the vector, which must not grow while the loop runs.
      const auto url = Url::parse(corpus()[i].input, bases[i] ? &*bases[i] : nullptr);
      if (url) {
        // Summing the sizes uses each getter's result, so the compiler cannot drop the calls.
        std::size_t n = url->href().size() + url->origin().size() + url->protocol().size() +
                        url->username().size() + url->password().size() + url->host().size() +
                        url->hostname().size() + url->port().size() + url->pathname().size() +
                        url->search().size() + url->hash().size();
        benchmark::DoNotOptimize(n);
      }
    }
  }
  state.counters["ns_per_url"] =
      benchmark::Counter(static_cast<double>(state.iterations() * corpus().size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseWithParsedBaseAndGetters)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
