#pragma once
// The perfect hash of the asset table, shared by the build-time generator and the run-time
// lookup so that both place every key in the same slot.

#include <xxhash.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kilnbox {

// The keyed hash of an asset key.
inline std::uint64_t asset_hash(std::string_view key, std::uint64_t seed) {
  return XXH3_64bits_withSeed(key.data(), key.size(), seed);
}

// The displacement bucket of a hash: taken from its high half.
inline std::size_t asset_bucket(std::uint64_t hash, std::size_t buckets) {
  return static_cast<std::size_t>((hash >> 32) % buckets);
}

// The slot of a hash once its bucket's displacement is added to its low half.
inline std::size_t asset_slot(std::uint64_t hash, std::int32_t displacement, std::size_t slots) {
  const std::uint64_t low = hash & 0xFFFFFFFFu;
  return static_cast<std::size_t>((low + static_cast<std::uint32_t>(displacement)) % slots);
}

}  // namespace kilnbox
