// Generated movie file stems for the title-cleaning benchmark and the tests
// that compare the fast analysis with the pattern-by-pattern one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zvn::corpus {

// Small deterministic generator (the same stems on every machine).
class Rng {
 public:
  // The seed is multiplied and offset before use, so the first state is not the seed itself.
  explicit Rng(std::uint64_t seed) : state_(seed * 2862933555777941757ULL + 3037000493ULL) {}
  // Three shift-and-xor steps on the 64-bit state; the whole sequence depends only on the seed.
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // n must be non-zero, so pick needs a non-empty container.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // chance(10) is true when below(100) gives 0 to 9.
  bool chance(unsigned percent) { return below(100) < percent; }
  template <class C>
  const auto& pick(const C& items) {
    return items[below(items.size())];
  }

 private:
  std::uint64_t state_;
};

// The declared size must match the list. More entries fail to compile, and fewer would leave empty
// views that pick could return.
inline constexpr std::array<std::string_view, 40> TITLE_WORDS = {
    "The",    "Matrix",  "Blade",    "Runner",  "Alien",   "Space",  "Odyssey", "Heat",    "Seven",   "Amélie",
    "Léon",   "Crna",    "Mačka",    "Straße",  "Ποτάμι",  "ΟΔΟΣ",   "Крик",    "東京",     "Spider-Man", "Dark",
    "Knight", "Return",  "of",       "King",    "II",      "Part",   "2",       "Ocean's", "Eleven",  "Mad",
    "Max",    "Fury",    "Road",     "WALL·E",  "Dune",    "Tenet",  "Sicario", "Her",     "Up",      "Cars"};

inline constexpr std::array<std::string_view, 42> MARKERS = {
    "1080p", "720p",   "2160p", "4K",      "UHD",     "HDR",     "HDR10",   "BluRay",  "Blu-Ray", "BDRip",
    "BRRip", "DVDRip", "WEBRip", "WEB-DL", "WEBDL",   "HDTV",    "x264",    "x265",    "H264",    "HEVC",
    "AVC",   "XviD",   "AAC",   "AC3",     "DTS",     "TrueHD",  "Atmos",   "DD5.1",   "DD+5.1",  "EXTENDED",
    "Theatrical", "REMASTERED", "PROPER", "REPACK", "10bit", "Dir-Cut", "iNTERNAL", "MULTi", "SUBBED", "1080i",
    "480p",  "CAM"};

inline constexpr std::array<std::string_view, 14> GROUPS = {
    "SPARKS", "YIFY", "YTS", "RARBG", "EVO", "FGT", "ETTV", "EZTV", "NTb", "CMRG", "GalaxyRG", "Tigole", "QxR", "KOGi"};

// Dot and space appear twice each, so each is chosen two times in five and the underscore once.
inline constexpr std::array<std::string_view, 5> SEPARATORS = {".", " ", "_", ".", " "};

// A stem the way release names look: title, year, markers, group.
inline std::string realistic_stem(Rng& rng) {
  // One separator joins every part of a stem. The order of the random draws fixes the output, so
  // adding or moving a draw changes every later stem for a seed.
  const std::string sep(rng.pick(SEPARATORS));
  std::string s;
  if (rng.chance(10)) s += "[" + std::string(rng.pick(GROUPS)) + "] ";
  std::size_t words = 1 + rng.below(4);
  for (std::size_t i = 0; i < words; ++i) {
    if (i) s += sep;
    s += rng.pick(TITLE_WORDS);
  }
  if (rng.chance(85)) {
    // Years run from 1950 to 2024. Cases 2 and 3 both join the year with the separator, so about
    // half the years take that form; the rest go in parentheses or brackets after a space.
    std::string year = std::to_string(1950 + rng.below(75));
    switch (rng.below(4)) {
      case 0: s += " (" + year + ")"; break;
      case 1: s += " [" + year + "]"; break;
      default: s += sep + year;
    }
  }
  // Zero to four markers, then sometimes one bracketed marker and a hyphenated group.
  std::size_t markers = rng.below(5);
  for (std::size_t i = 0; i < markers; ++i) s += sep + std::string(rng.pick(MARKERS));
  if (rng.chance(15)) s += " [" + std::string(rng.pick(MARKERS)) + "]";
  if (rng.chance(60)) s += "-" + std::string(rng.pick(GROUPS));
  return s;
}

// The same count and seed give the same list on every run.
inline std::vector<std::string> realistic_stems(std::size_t count, std::uint64_t seed = 1) {
  Rng rng(seed);
  std::vector<std::string> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(realistic_stem(rng));
  return out;
}

// The five learned words the benchmark cleans with.
inline std::vector<std::string> learned_words() { return {"NTb", "Dir-Cut", "iNTERNAL", "MULTi", "GalaxyRG"}; }

// Pieces that stress the rules: case variants outside ASCII (long s, Kelvin
// sign, sigma forms, sharp s), a combining mark, format characters, white
// space beyond the space, non-ASCII digits, brackets, separators, tag
// fragments and year-like numbers.
inline constexpr std::array<std::string_view, 57> RANDOM_PIECES = {
    "a",      "Z",      "é",      "ß",        "ẞ",       "ſ",        "\u212A", "Σ",     "σ",      "ς",
    "\u0301", "\u00AD", "\u200D", "\u00A0",   "\u3000",  "\x0B",   "\xC2\x85", "\n",    "\t",     " ",
    ".",      "_",      "-",      "+",        "(",       ")",        "[",      "]",     "{",      "٣",
    "１",     "7",      "19",     "20",       "2049",    "1999",     "dd+",    "DD+",   "hdr",    "HDR10",
    "x264",   "web-dl", "4k",     "ts",       "yify",    "ſparks",   "Dir-Cut", "dircut", "ΟΔΟΣ", "😀",
    "東",     "_",      ".",      " ",        "1080p",   "Ǆ",        "\u1FBE"};

// Zero to fifteen pieces with nothing between them, so the stem can be empty and pieces can fuse,
// as "20" followed by "1999" gives "201999".
inline std::string random_stem(Rng& rng) {
  std::string s;
  std::size_t pieces = rng.below(16);
  for (std::size_t i = 0; i < pieces; ++i) s += rng.pick(RANDOM_PIECES);
  return s;
}

inline constexpr std::array<std::string_view, 15> RANDOM_WORDS = {
    "",    "dir-cut", "ſ",  "σας", "+x", " yify", "(", "a.b", "ǆ", "\u0301", "ts", "DD+", "k", "東", "ι"};

// Zero to three words, which may include the empty word or repeats.
inline std::vector<std::string> random_words(Rng& rng) {
  std::vector<std::string> out;
  std::size_t n = rng.below(4);
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(rng.pick(RANDOM_WORDS));
  return out;
}

}  // namespace zvn::corpus
