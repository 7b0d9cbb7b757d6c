#pragma once
// How each service is asked: the identity it is shown, its headers, HTTP version and proxy
// rule, and the fixed pause that follows every request before its answer is read. Requests
// are strictly one after another.
#include <chrono>
#include <string>

#include "common/http.h"

namespace varunda {

inline constexpr std::chrono::milliseconds kSevenElevenPause{1000};
inline constexpr std::chrono::milliseconds kLawsonPause{300};
inline constexpr std::chrono::milliseconds kPostalCodePause{300};
inline constexpr std::chrono::milliseconds kFamilyMartPause{500};

inline constexpr const char* kFamilyMartIdentity =
    "Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:68.0) Gecko/20100101 Firefox/68.0";
inline constexpr const char* kSearchIdentity =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:120.0) Gecko/20100101 Firefox/120.0";

// The 7-Eleven search: the search identity, its header block and an Origin of the map site
// (a browser sends one with every cross-site POST), HTTP/1.0, no declared content type, the
// environment's proxy.
RequestPolicy SevenElevenSearchPolicy(const std::string& mapHost);
// Lawson's store search of today: the 7-Eleven search's identity and header block with
// Lawson's corp-ID and an Origin of Lawson's map site, and Lawson's pause.
RequestPolicy LawsonSearchPolicy(const std::string& mapHost);
// Lawson list and store pages: a drawn browser identity, direct, HTTP/1.1.
const RequestPolicy& LawsonPolicy();
// FamilyMart list and store pages: the FamilyMart identity (the draw is still spent).
const RequestPolicy& FamilyMartPolicy();
// FamilyMart's points service: the search identity, no headers of its own, FamilyMart's pause.
const RequestPolicy& FamilyMartPointsPolicy();
// The postal-code service: a drawn browser identity.
const RequestPolicy& PostalCodePolicy();

}  // namespace varunda
