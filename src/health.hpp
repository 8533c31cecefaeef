// The collection health scan: videos without an .nfo file, edition tags in
// names, and suspected duplicates.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/huge_pages.hpp"
#include "platform/result.hpp"

namespace zvn {

// One finding. The texts are views into the report's own storage.
struct HealthIssue {
  std::string_view kind;  // "missing_nfo", "edition_tag" or "suspected_duplicate"
  std::string_view path;
  std::string_view detail;
};

struct CollectionHealth {
  std::uint64_t total_files = 0;
  HugeVector<HealthIssue> issues;
  std::shared_ptr<const void> storage;  // holds the texts the issues view
};

// Searched for in this order; the first one found in a lower-cased stem wins.
inline constexpr std::array<std::string_view, 12> EDITION_TAGS = {
    "4k", "uhd", "2160p", "hdr", "hdr10", "dv", "extended", "theatrical", "director", "unrated", "imax", "remastered"};

// A video found by the walk. `path` is the folder path joined with the entry
// name, whose bytes are its last `name_size` bytes.
struct FoundVideo {
  std::string_view path;
  std::uint32_t name_size = 0;
  bool nfo_exists = false;  // only looked for when asked

  std::string_view name() const { return path.substr(path.size() - name_size); }
};

struct VideoWalk {
  HugeVector<FoundVideo> videos;
  std::shared_ptr<const void> storage;  // holds the texts the videos view
};

// Every video file below `folder`, depth first in listing order, following
// links; each folder (device and inode) is walked once, where the walk first
// reaches it, and not again through another link. With `check_nfo`, whether
// each video's .nfo file is beside it. Reports nothing; a path holding a NUL
// byte gives nothing.
VideoWalk walk_videos(const std::string& folder, bool check_nfo);

// The title words of a stem (year and what follows removed, lower case,
// words of at least two bytes) joined with single spaces. `stem` is valid
// UTF-8.
std::string duplicate_key(std::string_view stem);

// Fails with "Not a directory: {path}".
Result<CollectionHealth> scan_health(const std::string& path);

}  // namespace zvn
