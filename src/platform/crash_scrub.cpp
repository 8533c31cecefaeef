#include "platform/crash_scrub.hpp"

#include <algorithm>
#include <array>

#include "platform/text.hpp"

namespace zvn::crash {
namespace {

constexpr std::size_t NONE = std::string_view::npos;

// ---- the text with its escapes undone ----

enum class Origin : unsigned char { literal, percent, json };

// Every byte of `text` knows the bytes of the source it was read from, so
// what is found in the decoded text is replaced in its written form.
struct Decoded {
  std::string text;
  std::vector<std::size_t> begin, end;
  std::vector<Origin> origin;

  void add(char c, std::size_t b, std::size_t e, Origin o) {
    text += c;
    begin.push_back(b);
    end.push_back(e);
    origin.push_back(o);
  }
  std::size_t size() const { return text.size(); }
  char at(std::size_t i) const { return i < text.size() ? text[i] : '\0'; }
  // Percent-encoded bytes are data: an encoded quote or blank ends nothing.
  bool data(std::size_t i) const { return origin[i] == Origin::percent; }
};

bool read_hex4(std::string_view s, std::size_t at, char32_t& out) {
  if (at + 4 > s.size()) return false;
  char32_t value = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    int h = hex_digit(s[at + k]);
    if (h < 0) return false;
    value = value * 16 + static_cast<char32_t>(h);
  }
  out = value;
  return true;
}

char simple_escape(char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
  }
}

// Undoes percent-encoding byte by byte (either hex case, so text that is
// only partly encoded too) and JSON string escapes; "\/" also after more
// than one backslash, as text escaped twice has it.
Decoded decode(std::string_view s) {
  Decoded d;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      d.add(static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])), i, i + 3, Origin::percent);
      i += 3;
      continue;
    }
    if (s[i] == '\\') {
      std::size_t j = i;
      while (j < s.size() && s[j] == '\\') ++j;
      if (j < s.size() && s[j] == '/') {
        d.add('/', i, j + 1, Origin::json);
        i = j + 1;
        continue;
      }
      if (i + 1 < s.size()) {
        if (char c = simple_escape(s[i + 1])) {
          d.add(c, i, i + 2, Origin::json);
          i += 2;
          continue;
        }
        char32_t cp = 0, low = 0;
        if (s[i + 1] == 'u' && read_hex4(s, i + 2, cp)) {
          std::size_t e = i + 6;
          if (cp >= 0xD800 && cp < 0xDC00 && s.substr(e, 2) == "\\u" && read_hex4(s, e + 2, low) && low >= 0xDC00 &&
              low < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            e += 6;
          }
          std::string bytes;
          append_utf8(bytes, cp);
          for (char b : bytes) d.add(b, i, e, Origin::json);
          i = e;
          continue;
        }
      }
    }
    d.add(s[i], i, i + 1, Origin::literal);
    ++i;
  }
  return d;
}

// Text encoded more than once ("%252F") is decoded again, percent-encoding
// only, until it no longer changes or the rounds run out. Each round's bytes
// keep the source bytes they came from.
constexpr std::size_t MAX_DECODE_ROUNDS = 4;

Decoded decode_percent_again(const Decoded& prev) {
  Decoded d;
  const std::string& s = prev.text;
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      d.add(static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])), prev.begin[i], prev.end[i + 2],
            Origin::percent);
      i += 3;
    } else {
      d.add(s[i], prev.begin[i], prev.end[i], prev.origin[i]);
      ++i;
    }
  }
  return d;
}

// Every round, the last the most decoded.
std::vector<Decoded> decode_rounds(std::string_view s) {
  std::vector<Decoded> rounds;
  rounds.push_back(decode(s));
  while (rounds.size() < MAX_DECODE_ROUNDS && rounds.back().text.find('%') != NONE) {
    Decoded next = decode_percent_again(rounds.back());
    if (next.size() == rounds.back().size()) break;
    rounds.push_back(std::move(next));
  }
  return rounds;
}

// ---- replacing ----

struct Span {
  std::size_t begin, end;  // in the source
  std::string_view placeholder;
};

Span span_of(const Decoded& d, std::size_t b, std::size_t e, std::string_view placeholder) {
  return {d.begin[b], d.end[e - 1], placeholder};
}

// Overlapping spans go as one, with the placeholder of the first.
std::string replace_spans(std::string_view s, std::vector<Span> spans) {
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::string out;
  std::size_t pos = 0;
  for (std::size_t k = 0; k < spans.size();) {
    Span cur = spans[k++];
    while (k < spans.size() && spans[k].begin < cur.end) cur.end = std::max(cur.end, spans[k++].end);
    out.append(s.substr(pos, cur.begin - pos));
    out += cur.placeholder;
    pos = cur.end;
  }
  out.append(s.substr(pos));
  return out;
}

// ---- secrets ----

std::string ascii_lowered(std::string_view s) {
  std::string out(s);
  ascii_lower_in_place(out);
  return out;
}

// A secret that is a web address: its scheme and host (with the port), which
// match in any letter case, as URL parsers rewrite them; what follows, and a
// user name before the host, match exactly.
struct FoldedParts {
  std::size_t scheme_end = 0, host_begin = 0, host_end = 0;
  bool any() const { return host_end > 0; }
  bool folds(std::size_t k) const { return k < scheme_end || (k >= host_begin && k < host_end); }
};

FoldedParts folded_parts(std::string_view secret) {
  FoldedParts out;
  std::size_t colon = secret.find("://");
  if (colon == NONE || colon == 0) return out;
  for (std::size_t k = 0; k < colon; ++k) {
    char c = secret[k];
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alpha && (k == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-'))) return out;
  }
  std::size_t authority = colon + 3;
  std::size_t authority_end = std::min(secret.find_first_of("/?#", authority), secret.size());
  std::size_t at = secret.substr(authority, authority_end - authority).rfind('@');
  out.scheme_end = colon;
  out.host_begin = at == NONE ? authority : authority + at + 1;
  out.host_end = authority_end;
  return out;
}

// One text that secrets are looked for in, and where its bytes came from.
struct SearchText {
  std::string_view text;
  const Decoded* decoded;  // null: the source itself
  std::string lowered;     // only when a secret folds
};

// Longer first, so that a secret holding another goes as a whole. Each is
// found as written, and in every round of the decoded text: percent-encoded
// (with "+" for a blank, as forms write it, and also encoded again) or
// JSON-escaped, in whole or in part.
void find_secrets(std::string_view s, const std::vector<Decoded>& rounds, const ScrubRules& rules,
                  std::vector<Span>& out) {
  std::vector<const Redaction*> order;
  for (const auto& r : rules.secrets) {
    if (!r.secret.empty()) order.push_back(&r);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const Redaction* a, const Redaction* b) { return a->secret.size() > b->secret.size(); });
  bool any_folds = std::any_of(order.begin(), order.end(), [](const Redaction* r) { return folded_parts(r->secret).any(); });
  std::vector<SearchText> texts;
  texts.push_back({s, nullptr, {}});
  for (const auto& d : rounds) texts.push_back({d.text, &d, {}});
  if (any_folds) {
    for (auto& t : texts) t.lowered = ascii_lowered(t.text);
  }
  std::vector<bool> taken(s.size(), false);
  auto take = [&](std::size_t b, std::size_t e, std::string_view placeholder) {
    if (std::any_of(taken.begin() + b, taken.begin() + e, [](bool t) { return t; })) return;
    std::fill(taken.begin() + b, taken.begin() + e, true);
    out.push_back({b, e, placeholder});
  };
  auto find_in = [&](const SearchText& t, std::string_view form, std::string_view placeholder) {
    FoldedParts fold = folded_parts(form);
    std::string lowered_form = fold.any() ? ascii_lowered(form) : std::string();
    std::string_view haystack = fold.any() ? std::string_view(t.lowered) : t.text;
    std::string_view needle = fold.any() ? std::string_view(lowered_form) : form;
    for (auto hit = haystack.find(needle); hit != NONE; hit = haystack.find(needle, hit + 1)) {
      bool exact = true;
      for (std::size_t k = 0; fold.any() && exact && k < form.size(); ++k) {
        exact = fold.folds(k) || t.text[hit + k] == form[k];
      }
      if (!exact) continue;
      if (t.decoded) {
        auto span = span_of(*t.decoded, hit, hit + form.size(), placeholder);
        take(span.begin, span.end, span.placeholder);
      } else {
        take(hit, hit + form.size(), placeholder);
      }
    }
  };
  for (const auto* r : order) find_in(texts.front(), r->secret, r->placeholder);
  for (const auto* r : order) {
    std::vector<std::string> forms{r->secret};
    if (r->secret.find(' ') != std::string::npos) {
      forms.push_back(r->secret);
      std::replace(forms.back().begin(), forms.back().end(), ' ', '+');
    }
    for (std::size_t k = 1; k < texts.size(); ++k) {
      for (const auto& form : forms) find_in(texts[k], form, r->placeholder);
    }
  }
}

// ---- paths ----
//
// What counts as a path, on the decoded text (percent-decoded again while
// that changes it, up to MAX_DECODE_ROUNDS):
// - It starts with "/", "~/", "$HOME/" or "${HOME}/" at the start of the
//   text or after a blank or any punctuation but "_" and "/" (so "HOME=/x",
//   "(/x", "x|/y" and "a.mkv->/b", not "a/x", "//host/x" or "</div>"); at
//   the home folder anywhere; or, for a relative path or a file name, at the
//   start of a word or after punctuation that parts words (not ". - _ /" or
//   a closing bracket: "cdn.x.org/a.js" stays). Web addresses are taken
//   apart first (scrub_url); "file:" addresses are paths wherever they
//   stand, in query values and fragments too, and a fragment that is a path
//   goes.
// - Right after a quote it runs to the closing quote, blanks and all.
// - Otherwise it ends at the first of: a file extension followed by what
//   cannot go on a name ("x.mkv: File exists" keeps ": File exists",
//   "App.tsx:1)" keeps ":1)", "a.mkv->b" keeps "->b"); a quote, back-quote,
//   < > |, "->", control character, closing bracket it did not open, ":"
//   before a line number, or the end of the text. Film names hold blanks, so
//   a blank ends it only when the next word does not look like part of a
//   title (a capital, digit, bracket, character beyond ASCII, or a joining
//   word such as "of", "the"), or is a path of its own ("(/x:1)", "#/x",
//   "(http://...)", "./x"). Where that rule stops it, the path still goes on
//   when a name with one of ScrubRules::file_name_extensions lies ahead
//   ("/x/the private six.mkv" goes whole), unless another extension, a quoted
//   word, a path of its own or, after ", ", a word with a folder comes first.
//   When the run stops without reaching an extension, the path is cut back to
//   the last place a name plainly ended (before ", " ": " "; ", after a
//   bracket it closed, after a word holding "/"; past ": " only an
//   extension takes it on) or else to its first word, so "/x/dir: No such
//   file" and "/x/Old Film (1990) to archive" keep their prose.
// - A relative path counts only with two "/", one "/" and an extension, a
//   "./" or "../" start, or as a lone name with one of
//   ScrubRules::file_name_extensions; never numbers such as "12/05/2026". It
//   goes over blanks only to reach an extension, from a word that looks like
//   a title or holds "/", and not after ": " or "; ": so "Failed to rename
//   Heat (1995).mkv" keeps "Failed to rename", "and/or TCP/IP" and
//   "Input/output error" stay.
// Known limits: prose-like leading words of a title stay ("Back to the"), a
// capitalised word right before a file name goes with it ("Renaming
// Heat.mkv"), and prose between a folder and a video name goes with them
// ("/x/dir: not found, see a.mkv").

constexpr int MAX_CROSSINGS = 24;
// No longer than the system's own bound, which also bounds the work per
// place a path may start.
constexpr std::size_t MAX_PATH_BYTES = 4096;
// Relative paths are looked for at every word, so a shorter bound.
constexpr std::size_t MAX_RELATIVE_BYTES = 512;

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
bool beyond_ascii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// After an extension or a folder: what would make the name go on.
bool continues_name(char c) {
  return is_alnum(c) || c == '.' || c == '_' || c == '-' || c == '/' || beyond_ascii(c);
}

bool is_blank(const Decoded& d, std::size_t i) { return d.text[i] == ' ' && !d.data(i); }

bool ends_name(const Decoded& d, std::size_t i) {
  if (d.data(i)) return false;
  auto u = static_cast<unsigned char>(d.text[i]);
  char c = d.text[i];
  return u < 0x20 || u == 0x7f || c == '"' || c == '`' || c == '<' || c == '>' || c == '|';
}

bool is_punctuation(char c) {
  auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f && !is_alnum(c);
}

// A path may start after a blank or any punctuation but "_" (part of a
// name) and "/" (so "//host/x" is no path).
bool boundary_before(const Decoded& d, std::size_t i) {
  if (i == 0) return true;
  char c = d.text[i - 1];
  return static_cast<unsigned char>(c) <= 0x20 || (is_punctuation(c) && c != '_' && c != '/');
}

// "->" between two paths.
bool arrow_at(const Decoded& d, std::size_t i) {
  return d.at(i) == '-' && d.at(i + 1) == '>' && !d.data(i) && !d.data(i + 1);
}

// "</div>": markup, not a path.
bool closing_tag_at(const Decoded& d, std::size_t i) {
  if (i == 0 || d.text[i - 1] != '<' || d.at(i) != '/' || !is_alpha(d.at(i + 1))) return false;
  std::size_t e = i + 2;
  while (e < d.size() && (is_alnum(d.text[e]) || d.text[e] == '-')) ++e;
  return d.at(e) == '>';
}

// The length of "$HOME" or "${HOME}" before a "/" at i, or 0.
std::size_t home_variable_at(const Decoded& d, std::size_t i) {
  if (i >= d.size()) return 0;
  for (std::string_view v : {"$HOME/", "${HOME}/"}) {
    if (d.text.compare(i, v.size(), v) == 0) return v.size() - 1;
  }
  return 0;
}

// The length of the extension after the dot at i: 1 to 5 letters or digits,
// one a letter at least, after a name and before no more name.
std::size_t extension_at(const Decoded& d, std::size_t i) {
  if (i == 0 || d.text[i - 1] == '/' || is_blank(d, i - 1)) return 0;
  std::size_t e = i + 1;
  bool letter = false;
  while (e < d.size() && e - i <= 5 && is_alnum(d.text[e])) letter |= is_alpha(d.text[e++]);
  std::size_t len = e - i - 1;
  if (len == 0 || len > 5 || !letter) return 0;
  if (e < d.size() && continues_name(d.text[e]) && !arrow_at(d, e)) return 0;
  return len;
}

bool line_number_at(const Decoded& d, std::size_t p) {
  std::size_t q = p;
  while (q < d.size() && is_digit(d.text[q])) ++q;
  return q > p && (q == d.size() || !continues_name(d.text[q]));
}

bool is_joining_word(std::string_view w) {
  static constexpr std::array<std::string_view, 27> words = {
      "a",  "an", "and", "at",  "by", "de", "del", "der", "des", "die", "du",   "el", "en", "for",
      "from", "in", "la",  "le", "les", "of", "on",  "or",  "the", "to",  "und", "vs", "with"};
  return std::find(words.begin(), words.end(), w) != words.end();
}

bool starts_new_path(const Decoded& d, std::size_t p) {
  std::string_view rest = std::string_view(d.text).substr(std::min(p, d.size()));
  return rest.starts_with('/') || rest.starts_with("~/") || rest.starts_with("./") || rest.starts_with("../") ||
         home_variable_at(d, p);
}

// A "/" after this, inside a word, starts a path of its own ("x|/y",
// "(/y"); not after a bracket the word closed, a dot or a dash.
bool opens_path(char c) { return is_punctuation(c) && std::string_view(")]}.-_/\\").find(c) == NONE; }

// The word at p starts like a name (not a joining word).
bool title_start(const Decoded& d, std::size_t p) {
  char c = d.at(p);
  return (c >= 'A' && c <= 'Z') || is_digit(c) || beyond_ascii(c) || std::string_view("([{&-+'").find(c) != NONE;
}

// The word at p is a path of its own, such as "(/x/y:1)", "(src/y.tsx)",
// "#/x" or "(http://...)".
bool own_path_word(const Decoded& d, std::size_t p) {
  if (starts_new_path(d, p)) return true;
  int open = 0;
  for (std::size_t k = p; k < std::min(d.size(), p + MAX_PATH_BYTES) && !is_blank(d, k) && !ends_name(d, k); ++k) {
    char c = d.text[k];
    if (k == p && std::string_view("([{").find(c) != NONE) open = 1;
    if (open && std::string_view(")]}").find(c) != NONE) open = 0;
    if (c == '/' && (open || opens_path(d.text[k - 1]))) return true;
  }
  return false;
}

// The word after a blank at p may go on a name: not a path of its own.
bool title_word(const Decoded& d, std::size_t p) {
  if (p >= d.size() || ends_name(d, p) || is_blank(d, p) || own_path_word(d, p)) return false;
  if (title_start(d, p)) return true;
  std::size_t q = p;
  while (q < d.size() && d.text[q] >= 'a' && d.text[q] <= 'z') ++q;
  return (q == d.size() || is_blank(d, q)) && is_joining_word(std::string_view(d.text).substr(p, q - p));
}

// Quoted words that read like a title rather than a sentence.
bool name_like(const Decoded& d, std::size_t b, std::size_t e) {
  if (!title_start(d, b)) return false;
  for (std::size_t k = b; k < e; ++k) {
    if (is_blank(d, k) && !title_word(d, k + 1)) return false;
  }
  return true;
}

std::size_t trim_end(const Decoded& d, std::size_t start, std::size_t end) {
  while (end > start + 1 && std::string_view(".,;:!?").find(d.text[end - 1]) != NONE) --end;
  return end;
}

bool has_extension(const ScrubRules& rules, const std::string& ext) {
  return std::find(rules.file_name_extensions.begin(), rules.file_name_extensions.end(), ext) !=
         rules.file_name_extensions.end();
}

// From the blank at i, where the title rule stops a path: the end of a name
// with one of the rules' extensions that the path reaches over more blanks
// ("/x/the private six.mkv"), or NONE. It stops where the path itself would,
// at another extension, before a quoted word or a path of its own, at a
// clause the path may not go past, and after MAX_CROSSINGS blanks in all.
std::size_t whole_name_end(const Decoded& d, std::size_t i, std::size_t start, std::size_t bound, const int (&open)[3],
                           int crossings, std::string_view clauses, const ScrubRules& rules, std::string& extension) {
  int depth[3] = {open[0], open[1], open[2]};
  for (std::size_t k = i; k < bound; ++k) {
    char c = d.text[k];
    if (ends_name(d, k) || arrow_at(d, k)) return NONE;
    if (is_blank(d, k)) {
      char before = k > start ? d.text[k - 1] : '\0';
      bool clause = before == ':' || before == ',' || before == ';';
      if (clause && clauses.find(before) == NONE) return NONE;
      if (++crossings > MAX_CROSSINGS) return NONE;
      std::size_t next = k + 1;
      if (next >= d.size() || is_blank(d, next) || ends_name(d, next) || d.text[next] == '\'' ||
          own_path_word(d, next)) {
        return NONE;
      }
      // After ", " a word with a folder is the next path of a list.
      if (clause) {
        std::size_t w = next;
        while (w < bound && !is_blank(d, w) && !ends_name(d, w) && d.text[w] != '/') ++w;
        if (w < bound && d.text[w] == '/') return NONE;
      }
      continue;
    }
    if (auto b = std::string_view("([{").find(c); b != NONE) ++depth[b];
    if (auto b = std::string_view(")]}").find(c); b != NONE) {
      if (depth[b] == 0) {
        if (d.data(k)) continue;
        return NONE;
      }
      --depth[b];
    }
    if (c == ':' && !d.data(k) && line_number_at(d, k + 1)) return NONE;
    if (c == '.') {
      if (std::size_t len = extension_at(d, k)) {
        std::string ext = to_lower(std::string_view(d.text).substr(k + 1, len));
        if (!has_extension(rules, ext)) return NONE;
        extension = std::move(ext);
        return k + 1 + len;
      }
    }
  }
  return NONE;
}

struct Scan {
  std::size_t end = 0;
  std::string extension;  // lower case, when one ends the path
  std::size_t first_word_end = 0;
  bool crossed = false;   // went on over a blank
};

// `clauses`: the punctuation before a blank that the path may go on after.
// `whole_names`: when given, a path that reaches a name with one of its
// extensions goes whole, whatever the words on the way.
Scan scan_path(const Decoded& d, std::size_t start, bool cross_blanks, std::string_view clauses,
               const ScrubRules* whole_names, std::size_t limit = MAX_PATH_BYTES) {
  Scan out;
  int depth[3] = {0, 0, 0};
  std::size_t first_word_end = NONE, cut = NONE, last_close = NONE;
  bool word_has_separator = false, weak_stop = false, past_clause = false;
  int crossings = 0;
  auto finish = [&](std::size_t end) {
    out.end = end;
    out.first_word_end = first_word_end == NONE ? end : first_word_end;
    out.crossed = crossings > 0;
    return out;
  };
  std::size_t i = start;
  const std::size_t bound = std::min(d.size(), start + limit);
  for (; i < bound; ++i) {
    char c = d.text[i];
    if (ends_name(d, i) || arrow_at(d, i)) break;
    if (auto k = std::string_view("([{").find(c); k != NONE) ++depth[k];
    if (auto k = std::string_view(")]}").find(c); k != NONE) {
      if (depth[k] == 0) {
        if (d.data(i)) continue;
        break;
      }
      --depth[k];
      last_close = i;
    }
    if (c == '/') word_has_separator = true;
    if (c == ':' && !d.data(i) && line_number_at(d, i + 1)) break;
    if (c == '.') {
      if (std::size_t len = extension_at(d, i)) {
        out.extension = to_lower(std::string_view(d.text).substr(i + 1, len));
        return finish(i + 1 + len);
      }
    }
    if (is_blank(d, i)) {
      std::size_t here = trim_end(d, start, i);
      if (first_word_end == NONE) first_word_end = here;
      char before = i > start ? d.text[i - 1] : '\0';
      bool clause = before == ':' || before == ',' || before == ';';
      // Past ": " only an extension takes the path on.
      if (!past_clause && (clause || word_has_separator || (last_close != NONE && last_close + 1 == i))) cut = here;
      bool cross = cross_blanks && crossings < MAX_CROSSINGS && (!clause || clauses.find(before) != NONE) &&
                   title_word(d, i + 1);
      if (!cross && cross_blanks && whole_names) {
        if (std::size_t e = whole_name_end(d, i, start, bound, depth, crossings, clauses, *whole_names, out.extension);
            e != NONE) {
          ++crossings;
          return finish(e);
        }
      }
      if (!cross) {
        weak_stop = true;
        break;
      }
      ++crossings;
      past_clause |= clause;
      word_has_separator = false;
    }
  }
  if (first_word_end == NONE) first_word_end = trim_end(d, start, i);
  if (crossings > 0 && (weak_stop || past_clause)) return finish(cut != NONE ? cut : first_word_end);
  return finish(trim_end(d, start, i));
}

// The closing quote of a path that starts after quote `q`: the same quote
// followed by no letter or digit ("Schindler's" goes on), on the same line.
std::size_t closing_quote(const Decoded& d, std::size_t start, char q) {
  for (std::size_t i = start; i < std::min(d.size(), start + MAX_PATH_BYTES); ++i) {
    char c = d.text[i];
    if (c == q && !d.data(i) && (i + 1 == d.size() || !is_alnum(d.text[i + 1]))) return i;
    if (static_cast<unsigned char>(c) < 0x20 && !d.data(i)) return NONE;
  }
  return NONE;
}

std::size_t home_end_at(const Decoded& d, std::size_t p, std::string_view home) {
  if (home.empty() || d.text.compare(p, home.size(), home) != 0) return 0;
  std::size_t e = p + home.size();
  return e == d.size() || d.text[e] == '/' || !continues_name(d.text[e]) ? e : 0;
}

bool relative_path_counts(const Decoded& d, std::size_t b, std::size_t e, const std::string& ext,
                          const ScrubRules& rules) {
  std::string_view text = std::string_view(d.text).substr(b, e - b);
  if (text.find_first_not_of("0123456789/.-:") == NONE) return false;
  auto separators = std::count(text.begin(), text.end(), '/');
  if (separators > 0 && (text.starts_with("./") || text.starts_with("../"))) return true;
  if (separators >= 2) return true;
  if (separators == 1) return !ext.empty();
  return !ext.empty() && has_extension(rules, ext);
}

std::string extension_of(const Decoded& d, std::size_t b, std::size_t e) {
  std::string_view text = std::string_view(d.text).substr(b, e - b);
  auto dot = text.rfind('.');
  if (dot == NONE || extension_at(d, b + dot) != e - b - dot - 1) return "";
  return to_lower(text.substr(dot + 1));
}

// The end of a path starting at i, or i when none starts there.
// `separated`: i starts a part of a web address, as after "?" or "#".
std::size_t path_at(const Decoded& d, std::size_t i, const ScrubRules& rules, std::string_view home,
                    bool separated = false) {
  char c = d.text[i];
  bool boundary = separated || boundary_before(d, i);
  char quote = i > 0 && boundary && std::string_view("\"'`").find(d.text[i - 1]) != NONE ? d.text[i - 1] : '\0';
  std::size_t home_end = home_end_at(d, i, home);
  auto name_follows = [&](std::size_t p) {
    return p < d.size() && !ends_name(d, p) && !is_blank(d, p) && d.text[p] != '/';
  };
  bool absolute = home_end || (boundary && ((c == '/' && name_follows(i + 1) && !closing_tag_at(d, i)) ||
                                             (c == '~' && d.at(i + 1) == '/') || home_variable_at(d, i)));
  if (absolute) {
    if (quote) {
      if (auto close = closing_quote(d, i, quote); close != NONE) return std::max(close, home_end);
    }
    return std::max(scan_path(d, i, true, ":,;", &rules).end, home_end);
  }
  bool starts_name =
      is_alnum(c) || beyond_ascii(c) || std::string_view("._([-+&@").find(c) != NONE;
  // Within a word only after punctuation that parts words: "cdn.x.org/a.js"
  // and "(2001)/extras" hold no path of their own.
  bool word_boundary = separated || i == 0 || static_cast<unsigned char>(d.text[i - 1]) <= 0x20 ||
                       opens_path(d.text[i - 1]);
  if (!word_boundary || !starts_name) return i;
  // The first folder of a relative path holds no = : , ; so that "key=a/b"
  // starts after the "=".
  std::size_t word_end = i;
  const std::size_t bound = std::min(d.size(), i + MAX_RELATIVE_BYTES);
  while (word_end < bound && !is_blank(d, word_end) && !ends_name(d, word_end)) ++word_end;
  std::string_view word = std::string_view(d.text).substr(i, word_end - i);
  auto slash = word.find('/');
  if (slash != NONE && (word.substr(0, slash).find_first_of("=:,;") != NONE ||
                        word.substr(0, slash).find_first_not_of("([{") == NONE)) {
    return i;
  }
  if (word.find_first_not_of("0123456789/.-:") == NONE) return i;
  bool cross = slash != NONE || title_start(d, i);
  if (!cross && word.find('.') == NONE) return i;  // neither a folder nor an extension
  std::size_t end;
  std::string ext;
  if (auto close = quote ? closing_quote(d, i, quote) : NONE;
      close != NONE && (slash != NONE || name_like(d, i, close))) {
    end = close;
    ext = extension_of(d, i, end);
  } else {
    Scan s = scan_path(d, i, cross, ",", slash != NONE ? &rules : nullptr, MAX_RELATIVE_BYTES);
    // Over blanks only to an extension: "and/or and TCP/IP" is prose.
    end = s.crossed && s.extension.empty() ? s.first_word_end : s.end;
    ext = s.crossed && s.extension.empty() ? "" : s.extension;
  }
  // A bracket that the path does not close opens the text around it.
  if (auto k = std::string_view("([{").find(c); k != NONE) {
    int depth = 0;
    std::size_t p = i;
    for (; p < end; ++p) {
      if (d.text[p] == c) ++depth;
      if (d.text[p] == ")]}"[k] && --depth == 0) break;
    }
    if (p == end) return i;
  }
  return end > i && relative_path_counts(d, i, end, ext, rules) ? end : i;
}

constexpr std::array<std::string_view, 3> API_KEY_NAMES = {"api_key", "apikey", "api-key"};
constexpr std::array<std::string_view, 7> TOKEN_NAMES = {
    "token", "access_token", "api_token", "auth_token", "x-plex-token", "x-emby-token", "x-mediabrowser-token"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Web addresses inside web addresses ("?next=https%3A%2F%2F...") are taken
// apart to this depth.
constexpr int MAX_URL_NESTING = 3;

// A web address "scheme://..." at i, ending by `limit`: its scheme, host and
// route stay (a route is not a file path, but the home folder in it goes); in
// the query and fragment, key and token values go whatever they are, values
// and parts that are paths go, and web addresses in them are taken apart in
// turn. A "file://" address is a path. Returns the end of the address, or 0.
std::size_t scrub_url(const Decoded& d, std::size_t i, const ScrubRules& rules, std::string_view home,
                      std::vector<Span>& out, std::size_t limit = NONE, int nesting = 0) {
  auto scheme_char = [](char c) { return is_alnum(c) || c == '+' || c == '.' || c == '-'; };
  if (!is_alpha(d.text[i]) || (i > 0 && scheme_char(d.text[i - 1]))) return 0;
  const std::size_t bound = std::min(limit, d.size());
  std::size_t j = i;
  while (j < bound && scheme_char(d.text[j])) ++j;
  if (j + 3 > bound || d.text.compare(j, 3, "://") != 0) return 0;
  std::size_t rest = j + 3;
  std::size_t e = rest;
  while (e < bound && !ends_name(d, e) && !is_blank(d, e) && !(d.text[e] == '\'' && !d.data(e))) ++e;
  if (to_lower(std::string_view(d.text).substr(i, j - i)) == "file") {
    std::size_t slash = rest;
    while (slash < e && d.text[slash] != '/') ++slash;
    if (slash == e) return e;
    std::size_t end = std::min(std::max(scan_path(d, slash, true, ":,;", &rules).end, slash + 1), bound);
    out.push_back(span_of(d, slash, end, PATH_PLACEHOLDER));
    return end;
  }
  // An address written encoded, or inside another, has its separators
  // encoded too.
  const bool encoded = nesting > 0 || d.data(j);
  auto separates = [&](std::size_t k, std::string_view chars) {
    return (encoded || !d.data(k)) && chars.find(d.text[k]) != NONE;
  };
  std::size_t query = rest;
  while (query < e && !separates(query, "?#")) ++query;
  for (std::size_t k = rest; k < query; ++k) {
    if (home_end_at(d, k, home)) {
      out.push_back(span_of(d, k, query, PATH_PLACEHOLDER));
      break;
    }
  }
  for (std::size_t k = query; k < e;) {
    std::size_t name = k + 1, stop = name;
    // A fragment that is a path runs to the end.
    if (d.text[k] == '#' && (d.at(name) == '/' || d.at(name) == '~')) {
      stop = e;
    } else {
      while (stop < e && !separates(stop, "&#;")) ++stop;
    }
    std::size_t eq = name;
    while (eq < stop && d.text[eq] != '=') ++eq;
    std::size_t value = eq < stop ? eq + 1 : name;
    std::string key = eq < stop ? to_lower(std::string_view(d.text).substr(name, eq - name)) : std::string();
    if (value >= stop) {
      // nothing to scrub
    } else if (one_of(API_KEY_NAMES, key)) {
      out.push_back(span_of(d, value, stop, API_KEY_PLACEHOLDER));
    } else if (one_of(TOKEN_NAMES, key)) {
      out.push_back(span_of(d, value, stop, TOKEN_PLACEHOLDER));
    } else if (nesting < MAX_URL_NESTING && scrub_url(d, value, rules, home, out, stop, nesting + 1)) {
      // taken apart
    } else if (std::size_t end = std::min(path_at(d, value, rules, home, true), stop); end > value) {
      out.push_back(span_of(d, value, end, PATH_PLACEHOLDER));
    }
    k = stop;
  }
  return e;
}

void find_paths(const Decoded& d, const ScrubRules& rules, std::string_view home, std::vector<Span>& out) {
  for (std::size_t i = 0; i < d.size();) {
    if (std::size_t end = scrub_url(d, i, rules, home, out)) {
      i = end;
    } else if (std::size_t end = path_at(d, i, rules, home); end > i) {
      out.push_back(span_of(d, i, end, PATH_PLACEHOLDER));
      i = end;
    } else {
      ++i;
    }
  }
}

}  // namespace

std::string scrub_text(std::string_view text, const ScrubRules& rules) {
  std::string home;
  if (rules.home && !rules.home->empty() && rules.home->front() == '/') {
    home = *rules.home;
    while (!home.empty() && home.back() == '/') home.pop_back();
  }
  std::vector<Decoded> rounds = decode_rounds(text);
  std::vector<Span> spans;
  find_paths(rounds.back(), rules, home, spans);
  find_secrets(text, rounds, rules, spans);
  return replace_spans(text, std::move(spans));
}

void scrub_strings(Json& value, const ScrubRules& rules) {
  if (value.is_string()) {
    value = scrub_text(value.get_ref<const std::string&>(), rules);
  } else if (value.is_structured()) {
    for (auto& element : value) scrub_strings(element, rules);
  }
}

}  // namespace zvn::crash
