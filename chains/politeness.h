#pragma once
// The fixed pauses that keep the runs polite: each request is followed by its pause before
// the response is read, and requests are strictly one after another.
#include <chrono>

namespace varunda {

inline constexpr std::chrono::milliseconds kSevenElevenPause{1000};
inline constexpr std::chrono::milliseconds kLawsonPause{300};
inline constexpr std::chrono::milliseconds kPostalCodePause{300};
inline constexpr std::chrono::milliseconds kFamilyMartPause{500};

}  // namespace varunda
