// File-name analysis: title, year, naming pattern, sanitising.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zvn {

// Release and quality tags that clean_title removes, in removal order.
inline constexpr std::array<std::string_view, 49> RELEASE_TAGS = {
    "2160p", "1080p",  "1080i",  "720p",       "480p",       "4k",         "uhd",    "hdr",    "hdr10",
    "bluray", "blu-ray", "bdrip", "brrip",     "dvdrip",     "dvdscr",     "webrip", "web-dl", "webdl",
    "hdtv",  "pdtv",   "dsr",    "ts",         "cam",        "x264",       "x265",   "h264",   "h265",
    "hevc",  "avc",    "xvid",   "divx",       "aac",        "ac3",        "dts",    "truehd", "atmos",
    "dd5",   "dd+",    "extended", "theatrical", "remastered", "proper",   "repack", "yify",   "yts",
    "ettv",  "rarbg",  "eztv",   "sparks"};

std::optional<std::string> extract_year(std::string_view stem);
std::string clean_title(std::string_view stem, std::span<const std::string> words);

// A word with each code point's simple case folding, and the ASCII
// characters it holds; `ascii_text` is the folded text when it is all ASCII.
struct FoldedWord {
  std::u32string text;
  std::string ascii_text;
  bool ascii = true;
  std::array<std::uint64_t, 2> chars{};
};

// clean_title with its learned words folded once, for many stems. It keeps
// its working buffers from one stem to the next, so one thread at a time.
class TitleCleaner {
 public:
  explicit TitleCleaner(std::span<const std::string> words);
  ~TitleCleaner();
  TitleCleaner(const TitleCleaner&) = delete;
  TitleCleaner& operator=(const TitleCleaner&) = delete;

  std::string clean(std::string_view stem);
  // The same into `out`, reusing its room.
  void clean(std::string_view stem, std::string& out);

 private:
  struct Buffers;
  std::vector<FoldedWord> words_;
  std::unique_ptr<Buffers> buffers_;
};

std::string apply_naming_pattern(std::string_view title, std::string_view year, std::string_view pattern,
                                 std::string_view extension);
// The same into `out` (which must not be one of the inputs).
void apply_naming_pattern(std::string_view title, std::string_view year, std::string_view pattern,
                          std::string_view extension, std::string& out);
std::string sanitize_filename(std::string_view name);
// The same into `out` (which must not hold `name`).
void sanitize_filename(std::string_view name, std::string& out);

// "(?i)\b" + escaped word + "\b".
std::string whole_word_pattern(std::string_view word);

}  // namespace zvn
