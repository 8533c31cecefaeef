// Reading rules shared by every record the program reads from JSON.
//
// Values come from two places:
//  * parse_body: a body read from text (an HTTP answer, a file). Objects keep
//    their keys in text order and keep repeated keys, so that a record reader
//    can refuse a field given twice while a map reader lets the last one win.
//  * parse_argument_body: a command's argument object. It behaves like an
//    already parsed value: of repeated keys the last counts, and the keys of
//    every object are in ascending byte order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace zvn {

using Json = nlohmann::ordered_json;

inline constexpr int MAX_JSON_DEPTH = 128;

// One JSON value with only JSON white space around it; a byte-order mark is
// content. Fails on nesting deeper than MAX_JSON_DEPTH.
Result<Json> parse_body(std::string_view text);
Result<Json> parse_argument_body(std::string_view text);

// Compact JSON text, byte for byte what dump() with strict UTF-8 checking
// writes, but with a fast path for strings that need no escaping. Throws the
// JSON writer's error for a string that is not valid UTF-8.
std::string write_compact(const Json& value);

// Compact JSON text written straight into a string, byte for byte what
// write_compact writes for the same value; members and elements get their
// commas by themselves. Throws as write_compact does for a string that is not
// valid UTF-8.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);
  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
  JsonWriter& value(std::uint64_t number);
  JsonWriter& value(bool flag);
  JsonWriter& value(double number);
  JsonWriter& value(const Json& any);
  JsonWriter& null();
  template <class T>
  JsonWriter& value(const std::optional<T>& maybe) {
    return maybe ? value(*maybe) : null();
  }
  JsonWriter& value(const std::vector<std::string>& texts);
  // The key and its value.
  template <class T>
  JsonWriter& member(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }

 private:
  void separate();
  std::string& out_;
  bool after_value_ = false;
};

// Appends a member without looking for an existing key (keeps repeats).
void append_member(Json& object, std::string key, Json value);

// "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"", "sequence", "map".
std::string describe_value(const Json& value);

std::string invalid_type(const Json& value, std::string_view expected);
std::string invalid_value(const Json& value, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants);

// Scalars. Unsigned integers accept integers written without fraction or
// exponent only; doubles accept any number.
Result<std::string> read_string(const Json& value);
Result<bool> read_bool(const Json& value);
Result<std::uint64_t> read_u64(const Json& value);
Result<std::uint32_t> read_u32(const Json& value);
Result<double> read_f64(const Json& value);

template <class T, class Reader>
Result<std::vector<T>> read_list(const Json& value, Reader&& read_element) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    auto item = read_element(element);
    if (!item) return fail(std::move(item.error()));
    out.push_back(std::move(*item));
  }
  return out;
}

Result<std::vector<std::string>> read_string_list(const Json& value);
// The same reading, with views into the value's own strings (no copy).
Result<std::string_view> read_string_view(const Json& value);
Result<std::vector<std::string_view>> read_string_view_list(const Json& value);

// null is none; anything else goes to the element reader.
template <class Reader>
auto read_optional(const Json& value, Reader&& read)
    -> Result<std::optional<typename decltype(read(value))::value_type>> {
  using T = typename decltype(read(value))::value_type;
  if (value.is_null()) return std::optional<T>{};
  auto inner = read(value);
  if (!inner) return fail(std::move(inner.error()));
  return std::optional<T>{std::move(*inner)};
}

// Stores a reader's result in a field, passing its failure on.
template <class T>
Status assign(T& field, Result<T> result) {
  if (!result) return fail(std::move(result.error()));
  field = std::move(*result);
  return {};
}

struct FieldSpec {
  std::string_view name;
  bool optional = false;
};

struct RecordOptions {
  // Absent fields (object form) and missing trailing elements (array form)
  // keep their defaults instead of failing.
  bool all_default = false;
};

// Reads a record in object or array form. set_field(index, value) reads one
// field's value; an optional field that is absent is never passed.
using FieldSetter = std::function<Status(std::size_t index, const Json& value)>;
Status read_record(const Json& value, std::string_view record_name,
                   std::span<const FieldSpec> fields, const FieldSetter& set_field,
                   RecordOptions options = {});

// An enumeration of unit variants: a string naming one, or an object with that
// single key and a null value.
Result<std::size_t> read_unit_variant(const Json& value, std::span<const std::string_view> variants);

}  // namespace zvn
