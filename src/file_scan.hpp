// The folder scan for video files and the local rename preview.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "records.hpp"

namespace zvn {

inline constexpr std::array<std::string_view, 16> VIDEO_EXTENSIONS = {
    "mp4", "mkv", "avi", "mov", "wmv", "flv", "m4v", "ts", "m2ts", "mpg", "mpeg", "divx", "xvid", "webm", "rmvb", "3gp"};

// Byte-for-byte membership in VIDEO_EXTENSIONS (callers lower-case first).
bool is_video_extension(std::string_view extension);
// The lower-cased extension of an entry name when it is a video extension
// (the test the folder scan and the health scan share).
std::optional<std::string> video_extension_of(std::string_view name);

// One video file found directly inside a scanned folder.
struct VideoFile {
  std::string path;      // folder as given joined with the entry name (lossy UTF-8)
  std::string filename;  // lossy UTF-8
  std::string stem;      // lossy UTF-8
  std::string ext;       // lower case, one of VIDEO_EXTENSIONS
  std::uint64_t size_bytes = 0;  // of the entry itself, links not followed; 0 when unknown
};

// The video files directly inside `folder`, sorted byte-wise (stable) by file
// name; fails with "not a directory: {folder}".
Result<std::vector<VideoFile>> list_video_files(const std::string& folder);

// A path that can be previewed: it has a file name, a stem and an extension
// (possibly empty); `extension` is lower-cased.
struct EligiblePath {
  std::string file_name;
  std::string stem;
  std::string extension;
};
std::optional<EligiblePath> eligible_path(std::string_view path);

RenamePreview build_local_preview(std::string_view path, std::string_view file_name, std::string_view stem,
                                  std::string_view extension, std::span<const std::string> learned_filters,
                                  std::string_view pattern);

// The local preview of each eligible path, in the order given.
std::vector<RenamePreview> preview_renames(std::span<const std::string_view> paths,
                                           std::span<const std::string> learned_filters, std::string_view pattern);

}  // namespace zvn
