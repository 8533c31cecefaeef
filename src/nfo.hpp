// The .nfo file written beside a renamed video: its text and its writing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records.hpp"

namespace zvn {

// Replaces & < > " ' by their entities, the ampersand first.
std::string escape_xml(std::string_view text);

// One digit after the point, rounded as the C library's "%.1f" in the C
// locale (exact value of the double, ties to even); never locale-dependent.
std::string format_rating(double rating);

// The complete file text.
std::string build_nfo_xml(const NfoMeta& meta);

// "{stem}.nfo" in the video's folder ("." when the path has none); none when
// the path has no file name or its stem is not valid UTF-8.
std::optional<std::string> nfo_path_for(std::string_view video_path);

// Writes (or atomically replaces) the .nfo file beside `video_path`; true when
// the whole file was written. False without writing when the .nfo path names
// the video itself.
bool write_nfo_file(std::string_view video_path, const NfoMeta& meta);

}  // namespace zvn
