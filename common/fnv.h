#pragma once
// FNV-1a 64: a small, stable hash of bytes, the same on every machine and in every build,
// for seals written into files and for telling lines apart without keeping them.
#include <cstdint>
#include <string>
#include <string_view>

namespace varunda {

inline constexpr std::uint64_t kFnv1a64Start = 0xcbf29ce484222325u;

// The hash of `bytes` continued from `hash` (kFnv1a64Start for a fresh one).
constexpr std::uint64_t Fnv1a64(std::string_view bytes, std::uint64_t hash = kFnv1a64Start) {
  for (const char c : bytes)
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  return hash;
}

// The hash as 16 lower-case hexadecimal digits.
inline std::string Fnv1a64Hex(std::uint64_t hash) {
  std::string hex(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4)
    hex[static_cast<std::size_t>(i)] = "0123456789abcdef"[hash & 0xF];
  return hex;
}

} // namespace varunda
