#include "file_ops.hpp"

namespace zvn {

bool is_video_extension(std::string_view extension) {
  for (auto e : VIDEO_EXTENSIONS) {
    if (e == extension) return true;
  }
  return false;
}

// Not built yet.
std::optional<EligiblePath> eligible_path(std::string_view) { return std::nullopt; }

RenamePreview build_local_preview(std::string_view path, std::string_view file_name, std::string_view,
                                  std::string_view, std::span<const std::string>, std::string_view) {
  RenamePreview p;
  p.source_path = std::string(path);
  p.original_name = std::string(file_name);
  return p;
}

CommandResult scan_folder(const std::string&) { return fail("command scan_folder is not available yet"); }

CommandResult preview_renames(const std::vector<std::string>&, const std::vector<std::string>&, const std::string&) {
  return fail("command preview_renames is not available yet");
}

}  // namespace zvn
