#pragma once
// A strict reader of one JSON text into a small tree of values, for the services that answer
// in JSON. Strings are UTF-8 with their escapes decoded; numbers keep the text they were
// written with, so that a coordinate reaches the file as the service gave it.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varunda {

struct JsonMember;

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  std::string text;             // String: the decoded UTF-8; Number: the literal; Bool: "true"/"false"
  std::vector<JsonValue> items; // Array
  std::vector<JsonMember> members; // Object, in text order

  // The first member of that name of an object; nullptr for a missing member or a non-object.
  const JsonValue* Member(std::string_view name) const;
};

// One member of an object: a vector of these may be declared while JsonValue is still
// incomplete, where a std::pair could not.
struct JsonMember {
  std::string name;
  JsonValue value;
};

// The value of the whole text, or nullopt when the text is not one well-formed JSON value
// (trailing bytes included) or nests deeper than any answer of the services needs. A lone
// surrogate escape becomes U+FFFD.
std::optional<JsonValue> ReadJson(std::string_view text);

} // namespace varunda
