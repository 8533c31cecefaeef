// The fast file-name analysis against its pattern form: year, clean title
// and the health scan's duplicate key must agree with the regular-expression
// engine on every stem.
//
// Input: the stem, then learned words, separated by 0x01 bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "file_ops.hpp"
#include "health.hpp"
#include "platform/text.hpp"
#include "support/pattern_forms.hpp"

namespace {

void must_agree(const char* what, std::string_view stem, const std::string& fast, const std::string& slow) {
  if (fast == slow) return;
  std::fprintf(stderr, "%s differs for %.*s: fast \"%s\", patterns \"%s\"\n", what, static_cast<int>(stem.size()),
               stem.data(), fast.c_str(), slow.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Stems reach the analysis as text: the scan turns bad bytes into U+FFFD.
  if (!zvn::is_valid_utf8(input)) return 0;
  std::vector<std::string> parts;
  for (std::size_t at = 0;;) {
    auto end = input.find('\x01', at);
    parts.emplace_back(input.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  const std::string stem = parts.front();
  std::vector<std::string> words(parts.begin() + 1, parts.end());
  if (words.size() > 4) words.resize(4);  // each word is a pattern compiled per call

  must_agree("extract_year", stem, zvn::extract_year(stem).value_or("<none>"),
             zvn::extract_year_by_patterns(stem).value_or("<none>"));
  must_agree("clean_title", stem, zvn::clean_title(stem, words), zvn::clean_title_by_patterns(stem, words));
  must_agree("duplicate_key", stem, zvn::duplicate_key(stem), zvn::duplicate_key_by_pattern(stem));
  return 0;
}
