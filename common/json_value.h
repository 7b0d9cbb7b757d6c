#pragma once
// A strict reader of one JSON text into a small tree of values, for the services that answer
// in JSON. Strings are UTF-8 with their escapes decoded; numbers keep the text they were
// written with, so that a coordinate reaches the file as the service gave it.
#include <functional>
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
// surrogate escape, and each byte of a string that is not part of well-formed UTF-8, becomes
// U+FFFD.
std::optional<JsonValue> ReadJson(std::string_view text);

// The same reading of a text that is one JSON object, except that the items of its first
// member named `arrayMember`, when that is an array, are handed to `each` one by one as they
// are read instead of being kept: an answer of thousands of stores never stands whole in
// memory as a tree. The object's other members are read and let go. False when the text is
// not well-formed (the items handed over so far are then to be let go by the caller), is not
// an object, or has no such array.
bool ReadJsonItems(std::string_view text, std::string_view arrayMember, const std::function<void(JsonValue&&)>& each);

} // namespace varunda
