#pragma once
// One store as the page readers find it and the output file writes it. Every field is CP932
// text, empty when the service gave nothing for it; which fields a chain's line holds, and in
// what order, is the output file's business alone.
#include <string>

namespace varunda {

struct StoreRecord {
  std::string code; // the chain's own store code
  std::string name;
  std::string postalCode; // "〒nnn-nnnn"
  std::string address;
  std::string telephone;
  std::string services; // products and services, joined with "、"
  std::string hours;    // business hours (Lawson and FamilyMart)
  std::string remarks;  // no service fills it; the column stays for the file's readers
  std::string latitude; // world datum, decimal degrees
  std::string longitude;
  std::string pageUrl; // the store's page on the chain's site

  bool operator==(const StoreRecord&) const = default;
};

} // namespace varunda
