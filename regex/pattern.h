#pragma once
// The small pattern search the Lawson store list needs: Perl-like syntax over 16-bit text,
// through PCRE2's 16-bit library.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varunda {

class Pattern {
public:
  // Compiles `pattern` (UTF-16) case-insensitively; check ok().
  static Pattern CompileIgnoreCase(std::u16string_view pattern);
  bool ok() const;

  struct Match {
    std::size_t begin = 0;  // code units
    std::size_t end = 0;
  };
  // The first match at or after `from`, without deep recursion on long subjects.
  std::optional<Match> Search(std::u16string_view subject, std::size_t from = 0) const;

  Pattern(Pattern&&) noexcept;
  Pattern& operator=(Pattern&&) noexcept;
  ~Pattern();

private:
  struct Impl;
  explicit Pattern(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// CP932 <-> UTF-16 for the pattern search.
std::u16string SjisToUtf16(std::string_view sjis);
std::string Utf16ToSjis(std::u16string_view utf16);

}  // namespace varunda
