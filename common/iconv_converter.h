#pragma once
// One owned iconv_t with the conversion loop the text helpers share: invalid or
// unconvertible input is replaced and skipped rather than ending the conversion, as the
// Windows code-page functions do.
#include <iconv.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varunda {

class IconvConverter {
public:
  // How many input bytes to step over at a sequence iconv refused (at least 1).
  using SkipFn = std::size_t (*)(std::string_view rest);

  IconvConverter(const char* toCode, const char* fromCode);
  ~IconvConverter();
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;

  bool ok() const { return cd_ != invalid(); }

  // The whole input converted; each refused sequence becomes `replacement` and `skip`
  // decides how far to step over it. Empty when the converter could not be opened.
  std::optional<std::string> Convert(std::string_view input, std::string_view replacement, SkipFn skip);

private:
  static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
  iconv_t cd_;
};

// Skip functions for the encodings the program meets.
std::size_t SkipSjisChar(std::string_view rest);
std::size_t SkipUtf8Char(std::string_view rest);
std::size_t SkipEucJpChar(std::string_view rest);
// UTF-16 in host byte order: one code unit, or two for a surrogate pair.
std::size_t SkipUtf16Char(std::string_view rest);

// The iconv name of UTF-16 in host byte order (char16_t strings as bytes).
const char* HostUtf16();

} // namespace varunda
