#pragma once
// Store records in tests: compared in UTF-8 and printed field by field, so that a failure
// reads as text and names the field that differs.
#include <ostream>

#include "common/sjis.h"
#include "common/store_record.h"

namespace varunda {

// How gtest prints a record (found by argument-dependent lookup).
inline void PrintTo(const StoreRecord& r, std::ostream* out) {
  *out << "{code=\"" << r.code << "\" name=\"" << r.name << "\" postalCode=\"" << r.postalCode
       << "\" address=\"" << r.address << "\" telephone=\"" << r.telephone << "\" services=\"" << r.services
       << "\" hours=\"" << r.hours << "\" remarks=\"" << r.remarks << "\" latitude=\"" << r.latitude
       << "\" longitude=\"" << r.longitude << "\" pageUrl=\"" << r.pageUrl << "\"}";
}

namespace test {

// The record with every field converted from CP932 to UTF-8.
inline StoreRecord Utf8(const StoreRecord& sjis) {
  return StoreRecord{
      .code = SjisToUtf8(sjis.code),
      .name = SjisToUtf8(sjis.name),
      .postalCode = SjisToUtf8(sjis.postalCode),
      .address = SjisToUtf8(sjis.address),
      .telephone = SjisToUtf8(sjis.telephone),
      .services = SjisToUtf8(sjis.services),
      .hours = SjisToUtf8(sjis.hours),
      .remarks = SjisToUtf8(sjis.remarks),
      .latitude = SjisToUtf8(sjis.latitude),
      .longitude = SjisToUtf8(sjis.longitude),
      .pageUrl = SjisToUtf8(sjis.pageUrl),
  };
}

} // namespace test
} // namespace varunda
