#pragma once
// Store records in tests: compared in UTF-8 and printed field by field, so that a failure
// reads as text and names the field that differs.
#include <ostream>

#include "common/sjis.h"
#include "common/codepage.h"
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
      .code = EncodeUtf8(sjis.code, Unconvertible::Marked),
      .name = EncodeUtf8(sjis.name, Unconvertible::Marked),
      .postalCode = EncodeUtf8(sjis.postalCode, Unconvertible::Marked),
      .address = EncodeUtf8(sjis.address, Unconvertible::Marked),
      .telephone = EncodeUtf8(sjis.telephone, Unconvertible::Marked),
      .services = EncodeUtf8(sjis.services, Unconvertible::Marked),
      .hours = EncodeUtf8(sjis.hours, Unconvertible::Marked),
      .remarks = EncodeUtf8(sjis.remarks, Unconvertible::Marked),
      .latitude = EncodeUtf8(sjis.latitude, Unconvertible::Marked),
      .longitude = EncodeUtf8(sjis.longitude, Unconvertible::Marked),
      .pageUrl = EncodeUtf8(sjis.pageUrl, Unconvertible::Marked),
  };
}

} // namespace test
} // namespace varunda
