// Serving the page's main files through serve_asset against a plain one-shot brotli decode of
// the same streams into a buffer of the known size, and the table lookup alone.

#include <brotli/decode.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "assets.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kKeys[] = {
    "/index.html",
    "/main.js",
    "/assets/bootstrap-5.3.3-dist/css/bootstrap.min.css",
    "/assets/bootstrap-5.3.3-dist/js/bootstrap.bundle.js",
    "/assets/logo.128x128.png",
};

constexpr int kRounds = 31;

// The mean time per call of one round, in microseconds.
template <typename F>
double round_micros(int calls, F&& f) {
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) f();
  const std::chrono::duration<double, std::micro> spent = Clock::now() - start;
  return spent.count() / calls;
}

// The best round of each of two ways of doing the same work, taken in turns so that both meet
// the same load on the machine.
template <typename F, typename G>
std::pair<double, double> best_of_turns(int calls, F&& f, G&& g) {
  double best_f = 1e300, best_g = 1e300;
  for (int r = 0; r < kRounds; ++r) {
    best_f = std::min(best_f, round_micros(calls, f));
    best_g = std::min(best_g, round_micros(calls, g));
  }
  return {best_f, best_g};
}

std::size_t sink = 0;

// Serving against plain decoding for each of the files present.
void compare_serving(const kilnbox::AssetTable& table) {
  std::printf("%-52s %9s %9s %10s %10s %6s\n", "file", "bytes", "stream", "serve us", "plain us",
              "ratio");
  double serve_total = 0, plain_total = 0;
  for (const char* key : kKeys) {
    const kilnbox::AssetEntry* entry = table.find(key);
    if (entry == nullptr) continue;
    const std::size_t size = kilnbox::load_asset(table, key)->size();
    const std::string url = std::string(kilnbox::kPageOrigin) + key;
    const auto [serve, plain] = best_of_turns(
        10, [&] { sink += serve_asset(table, url)->body.size(); },
        [&] {
          std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size]);
          std::size_t decoded = size;
          if (BrotliDecoderDecompress(entry->stream.size(), entry->stream.data(), &decoded,
                                      buffer.get()) == BROTLI_DECODER_RESULT_SUCCESS)
            sink += decoded + buffer[0];
        });
    serve_total += serve;
    plain_total += plain;
    std::printf("%-52s %9zu %9zu %10.1f %10.1f %6.3f\n", key, size, entry->stream.size(), serve,
                plain, serve / plain);
  }
  std::printf("%-52s %9s %9s %10.1f %10.1f %6.3f\n", "all of them", "", "", serve_total,
              plain_total, serve_total / plain_total);
}

void time_lookup(const kilnbox::AssetTable& table) {
  std::vector<std::string> keys(std::begin(kKeys), std::end(kKeys));

  std::vector<std::string> lookups(keys);
  for (const auto& entry : table.entries) lookups.emplace_back(entry.key);
  lookups.emplace_back("/missing.html");
  constexpr int kLookups = 100000;
  double lookup = 1e300;
  for (int r = 0; r < kRounds; ++r)
    lookup = std::min(
        lookup, round_micros(1, [&] {
          for (int i = 0; i < kLookups; ++i)
            sink += table.find(lookups[static_cast<std::size_t>(i) % lookups.size()]) != nullptr;
        }));
  std::printf("lookup: %.1f ns per key (%zu keys, %zu entries)\n", lookup * 1000.0 / kLookups,
              lookups.size(), table.entries.size());
}

}  // namespace

int main() {
  const kilnbox::AssetTable& table = kilnbox::page_assets();
  // Every decode takes fresh buffers of a few hundred kilobytes. With the allocator's defaults
  // they come from the kernel each time, and the page faults can cost more than the decoding;
  // the second run keeps the memory in the heap and so times the decoding itself.
  std::printf("with the allocator's defaults:\n");
  compare_serving(table);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  std::printf("\nwith the allocator keeping freed memory:\n");
  compare_serving(table);
  std::printf("\n");
  time_lookup(table);
  return sink == 0 ? 1 : 0;
}
