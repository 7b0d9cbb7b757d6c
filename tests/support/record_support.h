#pragma once
// Store records in tests: compared in UTF-8 and printed field by field, so that a failure
// reads as text and names the field that differs.
#include <array>
#include <ostream>
#include <string>

#include "common/sjis.h"
#include "common/codepage.h"
#include "common/store_record.h"
#include "common/lines.h"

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

// Reads a page with a stop that comes at the reader's first look at it, then its second, and so
// on, until one that never comes. Whenever it comes, the stop only cuts: every field then read
// is empty or the start of the field the whole page gives, and a later stop never gives less.
// A stop at the first look leaves something unread; with no stop the whole page is read.
inline void ExpectAStopOnlyCuts(const std::function<StoreRecord(const StopRequested&)>& read) {
  const auto fields = [](const StoreRecord& r) {
    return std::array<std::string, 11>{r.code,  r.name,    r.postalCode, r.address,  r.telephone, r.services,
                                       r.hours, r.remarks, r.latitude,   r.longitude, r.pageUrl};
  };
  const auto whole = fields(read([] { return false; }));
  std::array<std::string, 11> before{};
  for (int stopAt = 1; stopAt < 100000; ++stopAt) {
    int looks = 0;
    const auto cut = fields(read([&] { return ++looks >= stopAt; }));
    for (std::size_t i = 0; i < cut.size(); ++i) {
      EXPECT_TRUE(whole[i].starts_with(cut[i])) << "field " << i << " with the stop at " << stopAt;
      EXPECT_TRUE(cut[i].starts_with(before[i])) << "field " << i << " with the stop at " << stopAt;
    }
    if (stopAt == 1) {
      EXPECT_NE(cut, whole) << "a stop at the first look leaves the rest of the page unread";
    }
    before = cut;
    if (looks < stopAt) {
      EXPECT_EQ(cut, whole);
      return;
    }
  }
  ADD_FAILURE() << "the reader never finished";
}

} // namespace test
} // namespace varunda
