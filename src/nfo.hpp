// The .nfo file written beside a renamed video: its text and its writing.
#pragma once

#include <sys/types.h>

#include <compare>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "records.hpp"

namespace zvn {

// Replaces & < > " ' by their entities, the ampersand first, and leaves out
// every character that XML 1.0 does not allow (controls but tab, line feed and
// carriage return; U+FFFE, U+FFFF) and any byte that is not UTF-8.
std::string escape_xml(std::string_view text);

// One digit after the point, rounded as the C library's "%.1f" in the C
// locale (exact value of the double, ties to even); never locale-dependent.
std::string format_rating(double rating);

// The complete file text.
std::string build_nfo_xml(const NfoMeta& meta);

// A file system entry's identity.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  auto operator<=>(const FileId&) const = default;
};

// The entries that the jobs of one rename_files call renamed.
using RenamedFiles = std::set<FileId>;

// Writes (or atomically replaces) the .nfo file beside `video_path`; true when
// the whole file was written. Only a regular file is replaced, and never the
// video itself nor an entry in `renamed`: then nothing is written and the
// answer is false. A link, folder, FIFO, device or socket at the .nfo name is
// left as it is (false).
bool write_nfo_file(std::string_view video_path, const NfoMeta& meta, const RenamedFiles& renamed = {});

}  // namespace zvn
