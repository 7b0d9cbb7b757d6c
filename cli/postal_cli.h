#pragma once
// varunda-cli --postal-code ADDRESS...: the offline postal-code lookup by hand.
#include <cstdio>
#include <string>
#include <vector>

namespace varunda::cli {

// Prints one line per address (UTF-8): the answer ("〒160-0023", empty when the table names
// no town for it), a tab, and the address. Returns 0 when every address has a code, 1 when
// one has none or the table is not installed (said on `err`).
int PrintPostalCodes(const std::vector<std::string>& addressesUtf8, std::FILE* out, std::FILE* err);

} // namespace varunda::cli
