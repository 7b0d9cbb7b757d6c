#include "regex/pattern.h"

#include "common/iconv_converter.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <cstring>

namespace varunda {

namespace {

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

// PCRE2 10.30 and later keep backtracking frames on the heap, so a result page of several
// megabytes on one line does not grow the stack. These limits bound a pathological search
// (an opening marker whose closing one never comes, repeated) instead of letting it run away;
// a page within them is searched in full.
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;
constexpr std::uint32_t kMatchLimit = 200'000'000;

static_assert(sizeof(PCRE2_UCHAR) == sizeof(char16_t));

PCRE2_SPTR Units(std::u16string_view text) { return reinterpret_cast<PCRE2_SPTR>(text.data()); }

} // namespace

struct Pattern::Impl {
  std::unique_ptr<pcre2_code, CodeDeleter> code;
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context;
};

Pattern::Pattern(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;
Pattern::~Pattern() = default;

Pattern Pattern::CompileIgnoreCase(std::u16string_view pattern) {
  auto impl = std::make_unique<Impl>();
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  impl->code.reset(
      pcre2_compile(Units(pattern), pattern.size(), PCRE2_CASELESS, &error, &errorOffset, nullptr));
  impl->context.reset(pcre2_match_context_create(nullptr));
  if (impl->context) {
    pcre2_set_heap_limit(impl->context.get(), kHeapLimitKiB);
    pcre2_set_match_limit(impl->context.get(), kMatchLimit);
  }
  return Pattern(std::move(impl));
}

bool Pattern::ok() const { return impl_ && impl_->code && impl_->context; }

std::optional<Pattern::Match> Pattern::Search(std::u16string_view subject, std::size_t from) const {
  if (!ok() || from > subject.size())
    return std::nullopt;
  const std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create_from_pattern(impl_->code.get(), nullptr));
  if (!data)
    return std::nullopt;
  // Any failure (no match, a limit reached) ends the search: the caller takes what it has.
  const int rc = pcre2_match(impl_->code.get(), Units(subject), subject.size(), from, 0, data.get(),
                             impl_->context.get());
  if (rc < 0)
    return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  // With \K in a lookahead a match may end before it begins; such a match is not reported.
  if (ovector[1] < ovector[0])
    return std::nullopt;
  return Match{ovector[0], ovector[1]};
}

std::u16string SjisToUtf16(std::string_view sjis) {
  thread_local IconvConverter converter(HostUtf16(), "CP932");
  const char16_t question = u'?';
  const std::string_view replacement(reinterpret_cast<const char*>(&question), sizeof question);
  const std::string bytes = converter.Convert(sjis, replacement, SkipSjisChar).value_or(std::string());
  std::u16string out(bytes.size() / 2, u'\0');
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

std::string Utf16ToSjis(std::u16string_view utf16) {
  thread_local IconvConverter converter("CP932", HostUtf16());
  const std::string_view bytes(reinterpret_cast<const char*>(utf16.data()), utf16.size() * sizeof(char16_t));
  return converter.Convert(bytes, "?", SkipUtf16Char).value_or(std::string());
}

} // namespace varunda
