#pragma once
// The non-overlapping spans that run from an opening marker to the nearest following closing
// marker, found by a plain scan: the same matches as the lazy pattern "open(.*?)close" on a
// text without line breaks, with ASCII letters compared without case, in time linear in the
// text whatever it holds.
#include <optional>
#include <string_view>

#include "regex/pattern.h"

namespace varunda {

// The first span at or after `from`: from the start of `open` to the end of the nearest
// `close` after it. Nothing when there is no further `open`, or no `close` after it (then no
// later `open` has one either).
std::optional<Pattern::Match> SearchDelimited(std::u16string_view text, std::u16string_view open,
                                              std::u16string_view close, std::size_t from = 0);

}  // namespace varunda
