// The folder scan for video files and the local rename preview.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_ops.hpp"
#include "platform/huge_pages.hpp"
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

// One video file found directly inside a scanned folder; an entry whose name
// is not valid UTF-8 is never one. The texts are views into the list's own
// storage.
struct VideoFile {
  std::string_view path;      // folder as given joined with the entry name (lossy UTF-8)
  std::string_view filename;
  std::string_view stem;
  std::string_view ext;       // lower case, one of VIDEO_EXTENSIONS
  std::uint64_t size_bytes = 0;  // of the entry itself, links not followed; 0 when unknown
};

struct VideoFileList {
  HugeVector<VideoFile> files;
  std::shared_ptr<const void> storage;  // holds the texts the files view
};

// The video files directly inside `folder`, sorted byte-wise (stable) by file
// name; fails with "not a directory: {folder}".
Result<VideoFileList> list_video_files(const std::string& folder);

// A path that can be previewed: it has a file name, a stem and an extension
// (possibly empty); `extension` is lower-cased.
struct EligiblePath {
  std::string file_name;
  std::string stem;
  std::string extension;
};
std::optional<EligiblePath> eligible_path(std::string_view path);

// True when a title leaves nothing in a file name once sanitised: a name
// built from it would keep only the year and the extension, or be hidden.
bool names_nothing(std::string_view title);
// Proposes the file's own name: the preview asks for no rename.
void propose_no_change(RenamePreview& preview);

RenamePreview build_local_preview(std::string_view path, std::string_view file_name, std::string_view stem,
                                  std::string_view extension, std::span<const std::string> learned_filters,
                                  std::string_view pattern);
// Fills `preview` in place, reusing the room its texts already have.
void build_local_preview(RenamePreview& preview, std::string_view path, std::string_view file_name,
                         std::string_view stem, std::string_view extension, TitleCleaner& cleaner,
                         std::string_view pattern);

// Calls `each` with the local preview of each eligible path, in the order
// given. The record is reused from one call to the next.
void preview_renames(std::span<const std::string_view> paths, std::span<const std::string> learned_filters,
                     std::string_view pattern, const std::function<void(const RenamePreview&)>& each);

}  // namespace zvn
