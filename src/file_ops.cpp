#include "file_ops.hpp"

namespace zvn {

// Not built yet.
std::optional<std::string> extract_year(std::string_view) { return std::nullopt; }
std::string clean_title(std::string_view stem, std::span<const std::string>) { return std::string(stem); }
std::string apply_naming_pattern(std::string_view title, std::string_view, std::string_view,
                                 std::string_view extension) {
  return std::string(title) + "." + std::string(extension);
}
std::string sanitize_filename(std::string_view name) { return std::string(name); }

}  // namespace zvn
