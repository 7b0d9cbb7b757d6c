#pragma once
// FNV-1a 64: a small, stable hash of bytes, the same on every machine and in every build,
// for seals written into files and for telling lines apart without keeping them.
#include <cstdint>
#include <string_view>

namespace varunda {

inline constexpr std::uint64_t kFnv1a64Start = 0xcbf29ce484222325u;

// The hash of `bytes` continued from `hash` (kFnv1a64Start for a fresh one).
constexpr std::uint64_t Fnv1a64(std::string_view bytes, std::uint64_t hash = kFnv1a64Start) {
  for (const char c : bytes)
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  return hash;
}

} // namespace varunda
