// File-name analysis (title, year, naming pattern, sanitising), the folder
// scan and the local preview.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records.hpp"

namespace zvn {

// ---- File-name analysis ----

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
std::string apply_naming_pattern(std::string_view title, std::string_view year, std::string_view pattern,
                                 std::string_view extension);
std::string sanitize_filename(std::string_view name);

// "(?i)\b" + escaped word + "\b".
std::string whole_word_pattern(std::string_view word);

// ---- Folder scan and local preview ----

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
