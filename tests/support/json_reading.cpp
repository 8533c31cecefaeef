#include "support/json_reading.hpp"

#include "platform/json_fast_read.hpp"

#include <algorithm>

namespace zvn::test {

bool same_tree(const Json& a, const Json& b) {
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
    return std::equal(ma.begin(), ma.end(), mb.begin(), mb.end(), [](const auto& x, const auto& y) {
      return x.first == y.first && same_tree(x.second, y.second);
    });
  }
  return a == b;
}

std::string argument_reading_difference(std::string_view text) {
  auto fast = parse_argument_body(text);
  auto slow = parse_argument_body_slow(text);
  if (fast.has_value() != slow.has_value()) {
    return fast ? "only the argument reading accepts it; the library says: " + slow.error()
                : "only the library accepts it; the argument reading says: " + fast.error();
  }
  if (!fast) return fast.error() == slow.error() ? "" : "errors: " + fast.error() + " | " + slow.error();
  auto dump = [](const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); };
  if (dump(*fast) != dump(*slow)) return "texts: " + dump(*fast) + " | " + dump(*slow);
  if (!same_tree(*fast, *slow)) return "trees differ: " + dump(*fast);
  return "";
}

}  // namespace zvn::test
