// Home and data folders, and the path rules for file names, stems and
// extensions shared by the scans, the previews and the renamer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zvn {

// HOME when set and not empty, else the user database's home folder when not
// empty, else none.
std::optional<std::string> home_folder();

// XDG_DATA_HOME when it is an absolute path, else <home>/.local/share, else none.
std::optional<std::string> user_data_folder();

// One "/" between the parts unless `base` is empty or already ends in one; an
// absolute `tail` stands alone.
std::string join_path(std::string_view base, std::string_view tail);

// The last component (trailing separators and "." components ignored); none
// for "", "/", "." or a path ending in "..".
std::optional<std::string_view> path_file_name(std::string_view path);

// After the last dot of the file name; none without a dot, for a name whose
// only dot is its first character, and for "..". "Heat." has "".
std::optional<std::string_view> path_extension(std::string_view path);

// The file name without its last dot and extension.
std::optional<std::string_view> path_stem(std::string_view path);

// True when a file name has nothing but white space before its last dot
// (".mkv", " .mkv", "."): a hidden or blank name with nothing of the file's own.
bool is_blank_stem_name(std::string_view file_name);
// The same test of the path's file name; false when it has none.
bool has_blank_stem(std::string_view path);

// The path without its last component; "" for a bare name, none for the root
// or an empty path.
std::optional<std::string_view> path_parent(std::string_view path);

// A path the system cannot be handed: it holds a NUL byte.
inline bool contains_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// "{stem}.nfo" in the video's folder ("." when the path has none); none when
// the path has no file name or its stem is not valid UTF-8.
std::optional<std::string> nfo_path_for_video(std::string_view video_path);

}  // namespace zvn
