// The offline postal-code lookup on any address bytes a store page may hold.
#include "chains/postal/postal_table.h"
#include "common/codepage.h"

#include <cstdint>
#include <string>

#include "common/sjis.h"
#include "fuzz/parser_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using varunda::fuzz::Require;
  // The table the build copies to <build>/share/varunda, found from <build>/fuzz.
  const varunda::PostalTable* table = varunda::DefaultPostalTable();
  Require(table != nullptr);
  static const std::string postalMark = varunda::DecodeUtf8("〒");
  const std::string answer = varunda::PostalCodeFromTable(*table, varunda::fuzz::Bytes(data, size));
  if (answer.empty())
    return 0;
  // "〒" and a code of the table, NNN-NNNN.
  Require(answer.size() == postalMark.size() + 8 && answer.rfind(postalMark, 0) == 0 &&
          answer[postalMark.size() + 3] == '-');
  for (std::size_t i = postalMark.size(); i < answer.size(); ++i)
    Require(i == postalMark.size() + 3 || (answer[i] >= '0' && answer[i] <= '9'));
  return 0;
}
