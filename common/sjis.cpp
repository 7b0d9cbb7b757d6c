#include "common/sjis.h"

#include "common/iconv_converter.h"

namespace varunda {

std::string Sjis(std::string_view utf8) {
  thread_local IconvConverter converter("CP932", "UTF-8");
  return converter.Convert(utf8, "?", SkipUtf8Char).value_or(std::string());
}

std::string SjisToUtf8(std::string_view sjis) {
  thread_local IconvConverter converter("UTF-8", "CP932");
  return converter.Convert(sjis, "\xEF\xBF\xBD", SkipSjisChar).value_or(std::string());
}

}  // namespace varunda
