#pragma once
// What the page-parser targets share: the input as the response file would arrive, the two
// stop requests a parse meets, and the checks every record must pass.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "common/lines.h"
#include "common/store_record.h"

namespace varunda::fuzz {

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A check that must hold whatever the service sent; a failure is a finding.
inline void Require(bool holds) {
  if (!holds)
    std::abort();
}

// A stop request that is never made.
inline bool NeverStop() { return false; }

// A stop request made after `polls` polls, which then stays made, as the run's cancel does.
// The count comes from the input's first byte, so the fuzzer explores where a cancel lands.
class StopAfter {
public:
  explicit StopAfter(std::string_view input)
      : remaining_(input.empty() ? 0 : static_cast<unsigned char>(input.front())) {}
  bool operator()() {
    if (remaining_ == 0)
      return true;
    --remaining_;
    return false;
  }

private:
  unsigned remaining_;
};

// A field cut out of one line, or joined from several, never holds a line end: the record is
// written as one CSV line.
inline bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

inline void RequireSingleLineFields(const StoreRecord& record) {
  for (const std::string* field :
       {&record.code, &record.name, &record.postalCode, &record.address, &record.telephone, &record.services,
        &record.hours, &record.remarks, &record.latitude, &record.longitude, &record.pageUrl})
    Require(!HasLineBreak(*field));
}

// A converted position is a finite decimal number with "." as point.
inline void RequireDecimal(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  Require(!text.empty() && error == std::errc() && stop == end && std::isfinite(value));
}

// A store's position: both coordinates or neither, each a finite decimal number.
inline void RequirePosition(const StoreRecord& record) {
  Require(record.latitude.empty() == record.longitude.empty());
  if (!record.latitude.empty()) {
    RequireDecimal(record.latitude);
    RequireDecimal(record.longitude);
  }
}

} // namespace varunda::fuzz
