#pragma once
// The 47 prefectures in JIS order; index + 1 is the prefecture code.
#include <array>
#include <string>

namespace varunda {

inline constexpr int kPrefectureCount = 47;

// UTF-8 names, list order.
extern const std::array<const char*, kPrefectureCount> kPrefectureNamesUtf8;

// CP932 name of index 0-46.
const std::string& PrefectureNameSjis(int index);

// "01".."47".
std::string PrefectureCode(int index);

}  // namespace varunda
