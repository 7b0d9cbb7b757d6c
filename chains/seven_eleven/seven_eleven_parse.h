#pragma once
// The 7-Eleven search: the JSON body posted for one prefecture, and the reading of the answer.
// Both are pure functions; the adapter does the request, the pause and the writing.
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/lines.h"
#include "common/store_record.h"

namespace varunda {

inline constexpr const char* kSevenElevenSearchPath = "/v1/search-by-condition";
inline constexpr const char* kSevenElevenInfoPath = "/711map/info/";

// "yyyyMMddHH" of a local time: the search asks for stores opened up to this hour.
std::string SevenElevenDateHour(const std::tm& local);

// The 737-byte search body for the prefecture code ("01".."47") at local time `local`.
std::string SevenElevenSearchBody(const std::string& prefectureCode, const std::tm& local);

struct SevenElevenStores {
  int total = 0;               // the service's "found" count (0 when absent or unreadable)
  std::vector<StoreRecord> records; // complete stores, each code once, at most `total`, in answer order
};

// True when the answer holds the service's "found" count member: the mark of a search answer.
bool SevenElevenAnswerRecognised(const Lines& lines);

// Reads the answer, one JSON member per line. `mapHost` is the map site's host for the page
// URL; `stopRequested` is polled between lines as the run's cancel request.
SevenElevenStores ParseSevenEleven(const Lines& lines, std::string_view mapHost,
                                   const StopRequested& stopRequested);

} // namespace varunda
