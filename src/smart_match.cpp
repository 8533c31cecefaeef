/*
 * Guesses a title and year from a file stem. It tries a stored correction first, then text
 * analysis, and asks a model server only when the analysis confidence is not above MODEL_THRESHOLD
 * and ZVN_DISABLE_OLLAMA is unset. Each stage reports its own confidence and source, and a model
 * failure of any kind falls back to the analysis result.
 */
#include "smart_match.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "corrections.hpp"
#include "file_ops.hpp"
#include "model_server.hpp"
#include "platform/json_read.hpp"
#include "platform/text.hpp"
#include "records.hpp"

namespace zvn {
namespace {

// What the model is asked to give back.
struct Extracted {
  std::optional<std::string> title;
  std::optional<std::string> year;
};

constexpr std::array<FieldSpec, 2> EXTRACTED_FIELDS = {{{"title", true}, {"year", true}}};

Result<Extracted> read_extracted(const Json& value) {
  Extracted out;
  auto st = read_record(value, "Extracted", EXTRACTED_FIELDS, [&](std::size_t index, const Json& v) {
    // Relies on the order of EXTRACTED_FIELDS: index 0 is the title, any other index the year.
    auto& field = index == 0 ? out.title : out.year;
    return assign(field, read_optional(v, read_string));
  });
  if (!st) return fail(st.error());
  return out;
}

std::optional<SmartMatchResult> from_corrections(const std::string& file, const std::string& stem) {
  std::optional<std::uint64_t> id;
  {
    // The inner scope ends the database handle before the result is built; a database that fails
    // to open simply means no correction.
    auto db = open_corrections_db(file);
    if (!db) return std::nullopt;
    id = lookup_correction(*db, stem);
  }
  if (!id) return std::nullopt;
  std::string title = stem;
  // Dots become spaces, so "The.Matrix" gives the title "The Matrix"; no year is returned.
  std::replace(title.begin(), title.end(), '.', ' ');
  return SmartMatchResult{std::string(trim_white_space(title)), "", CORRECTION_CONFIDENCE,
                          "correction_table:" + std::to_string(*id)};
}

SmartMatchResult from_analysis(const std::string& stem) {
  std::string title = clean_title(stem, {});
  std::string year = extract_year(stem).value_or("");
  std::uint8_t confidence = analysis_confidence(title.size(), stem.size());
  return SmartMatchResult{std::move(title), std::move(year), confidence, "regex"};
}

// Takes the first model whose name starts with PREFERRED_MODEL_PREFIX, else the first one listed;
// the list must not be empty, which from_model checks first.
const std::string& choose_model(const std::vector<ModelEntry>& models) {
  for (const auto& m : models) {
    if (std::string_view(m.name).starts_with(PREFERRED_MODEL_PREFIX)) return m.name;
  }
  return models.front().name;
}

std::string build_prompt(std::string_view stem) {
  // Keeps the template up to its last "{}" and puts the stem there, dropping any text after it;
  // with no "{}" the whole template is kept and the stem is appended.
  std::string_view head = SMART_MATCH_PROMPT.substr(0, SMART_MATCH_PROMPT.rfind("{}"));
  std::string prompt(head);
  prompt += stem;
  return prompt;
}

// From the first "{" through the last "}".
std::optional<std::string_view> object_text(std::string_view reply) {
  std::string_view trimmed = trim_white_space(reply);
  auto open = trimmed.find('{');
  if (open == std::string_view::npos) return std::nullopt;
  auto close = trimmed.rfind('}');
  // For the reply ok {"title":"X"} bye this gives {"title":"X"}; a reply whose last "}" comes
  // before its first "{" gives nothing.
  if (close == std::string_view::npos || close < open) return std::nullopt;
  return trimmed.substr(open, close - open + 1);
}

std::optional<SmartMatchResult> from_model(const std::string& base, const std::string& stem) {
  auto models = run_request_blocking(list_models(base));
  if (!models || models->empty()) return std::nullopt;
  auto reply = run_request_blocking(generate_with_model(base, choose_model(*models), build_prompt(stem)));
  if (!reply) return std::nullopt;
  auto candidate = object_text(*reply);
  if (!candidate) return std::nullopt;
  auto value = parse_body(*candidate);
  if (!value) return std::nullopt;
  auto extracted = read_extracted(*value);
  // A reply without a non-empty title counts as no answer, even if it has a year.
  if (!extracted || !extracted->title || extracted->title->empty()) return std::nullopt;
  return SmartMatchResult{std::move(*extracted->title), extracted->year.value_or(""), MODEL_CONFIDENCE, "ollama"};
}

}  // namespace

std::uint8_t analysis_confidence(std::size_t title_bytes, std::size_t stem_bytes) {
  // For example, a 7-byte title from a 14-byte stem gives r = 0.5, then 0.35 + 0.3, so 65. An
  // empty title gives 30, and a title at least as long as the stem gives 100.
  double r = static_cast<double>(title_bytes) / static_cast<double>(std::max<std::size_t>(stem_bytes, 1));
  double m = std::min(r, 1.0);
  double product = m * 0.7;
  double sum = product + 0.3;
  double x = sum * 100.0;
  return static_cast<std::uint8_t>(std::clamp(std::round(x), 0.0, 255.0));
}

SmartMatchResult smart_match_filename(const AppHandle& app, const std::string& stem) {
  if (auto corrected = from_corrections(app.corrections_file, stem)) return std::move(*corrected);
  SmartMatchResult analysed = from_analysis(stem);
  if (analysed.confidence > MODEL_THRESHOLD) return analysed;
  // Read on every call so that setting or clearing it counts at once.
  if (std::getenv(ZVN_DISABLE_OLLAMA) != nullptr) return analysed;
  if (auto answered = from_model(app.endpoints.model_server_base, stem)) return std::move(*answered);
  return analysed;
}

}  // namespace zvn
