#include "cli/postal_cli.h"

#include "chains/postal/postal_table.h"
#include "cli/args.h"
#include "common/codepage.h"
#include "common/sjis.h"

namespace varunda::cli {

int PrintPostalCodes(const std::vector<std::string>& addressesUtf8, std::FILE* out, std::FILE* err) {
  const PostalTable* table = DefaultPostalTable();
  if (table == nullptr) {
    // Missing, or failing its check: the message names the file and which.
    std::fprintf(err, "varunda-cli: %s\n", DefaultPostalTableProblem().c_str());
    return kExitNothingFound;
  }
  int code = kExitStores;
  for (const std::string& address : addressesUtf8) {
    // A malformed UTF-8 argument converts to nothing and so finds nothing.
    const std::string answer = EncodeUtf8(PostalCodeFromTable(*table, DecodeUtf8(address)), Unconvertible::Marked);
    if (answer.empty())
      code = kExitNothingFound;
    std::fprintf(out, "%s\t%s\n", answer.c_str(), address.c_str());
  }
  return code;
}

} // namespace varunda::cli
