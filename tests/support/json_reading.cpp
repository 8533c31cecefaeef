/*
 * Checks the product's argument reader against the JSON library. The library's reading of the text
 * is put into argument form, with every object's members rebuilt in key order. Then
 * parse_argument_body and parse_argument_body_slow must each give either the same error text, or
 * the same dumped text and the same typed tree.
 */
#include "support/json_reading.hpp"

#include "platform/json_fast_read.hpp"

#include <algorithm>
#include <map>

namespace zvn::test {
namespace {

// The argument form built the plain way, apart from the product's code: a
// sorted map for every object.
Json reference_form(Json&& value) {
  if (value.is_array()) {
    for (auto& element : value) element = reference_form(std::move(element));
    return std::move(value);
  }
  // Scalars pass through unchanged. For objects, the map orders members by key; the keys of one
  // object are already distinct.
  if (!value.is_object()) return std::move(value);
  std::map<std::string, Json> sorted;
  for (auto& [k, v] : *value.get_ptr<Json::object_t*>()) sorted[k] = reference_form(std::move(v));
  Json out = Json::object();
  for (auto& [k, v] : sorted) append_member(out, k, std::move(v));
  return out;
}

std::string difference(const Result<Json>& got, const Result<Json>& expected) {
  if (got.has_value() != expected.has_value()) {
    return got ? "accepted; the library says: " + expected.error() : "refused with: " + got.error();
  }
  if (!got) return got.error() == expected.error() ? "" : "errors: " + got.error() + " | " + expected.error();
  // Invalid UTF-8 is replaced instead of throwing, so any tree can be shown.
  auto dump = [](const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); };
  if (dump(*got) != dump(*expected)) return "texts: " + dump(*got) + " | " + dump(*expected);
  // Equal text can still hide a difference of type, such as an unsigned and a signed integer that
  // both dump as 1.
  if (!same_tree(*got, *expected)) return "trees differ: " + dump(*got);
  return "";
}

}  // namespace

bool same_tree(const Json& a, const Json& b) {
  // Comparing types first keeps the object pointers below valid for both sides.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_tree(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    const auto& ma = *a.get_ptr<const Json::object_t*>();
    const auto& mb = *b.get_ptr<const Json::object_t*>();
    // The four-iterator std::equal also fails when the member counts differ, and it compares
    // members in order.
    return std::equal(ma.begin(), ma.end(), mb.begin(), mb.end(), [](const auto& x, const auto& y) {
      return x.first == y.first && same_tree(x.second, y.second);
    });
  }
  return a == b;
}

std::string argument_reading_difference(std::string_view text) {
  auto body = parse_body(text);
  // An error from the library stays the expected error unchanged.
  Result<Json> expected = body ? Result<Json>(reference_form(std::move(*body))) : body;
  if (auto d = difference(parse_argument_body(text), expected); !d.empty()) return "argument reading " + d;
  if (auto d = difference(parse_argument_body_slow(text), expected); !d.empty()) return "library path " + d;
  return "";
}

}  // namespace zvn::test
