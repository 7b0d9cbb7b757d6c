// The Lawson identifier search over a UTF-16 line made from CP932 bytes.
#include "regex/pattern.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built once for all runs; if it failed to compile, Search returns nothing and the loop never
  // runs.
  static const varunda::Pattern pattern = varunda::Pattern::CompileIgnoreCase(u"inf%2F(.*?)%2F%3Fp_s1");
  const std::u16string subject =
      varunda::SjisToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  std::size_t from = 0;
  while (auto match = pattern.Search(subject, from)) {
    if (match->begin < from || match->end <= match->begin || match->end > subject.size())
      std::abort();
    (void)varunda::Utf16ToSjis(std::u16string_view(subject).substr(match->begin, match->end - match->begin));
    // Resuming at the match's end gives non-overlapping matches; the check above makes end exceed
    // begin, so the loop always advances.
    from = match->end;
  }
  return 0;
}
