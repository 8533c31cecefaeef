// The collection health scan: videos without an .nfo file, edition tags in
// names, and suspected duplicates.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <memory>

#include "platform/json_read.hpp"

namespace zvn {

// One finding. The texts are views into the report's own storage.
struct HealthIssue {
  std::string_view kind;  // "missing_nfo", "edition_tag" or "suspected_duplicate"
  std::string_view path;
  std::string_view detail;
};

struct CollectionHealth {
  std::uint64_t total_files = 0;
  std::vector<HealthIssue> issues;
  std::shared_ptr<const void> storage;  // holds the texts the issues view
};

// Searched for in this order; the first one found in a lower-cased stem wins.
inline constexpr std::array<std::string_view, 12> EDITION_TAGS = {
    "4k", "uhd", "2160p", "hdr", "hdr10", "dv", "extended", "theatrical", "director", "unrated", "imax", "remastered"};

// Appends every video file below `folder`, depth first in listing order,
// following links; each folder (device and inode) is walked once, where the
// walk first reaches it, and not again through another link. Reports nothing.
void collect_video_files(const std::string& folder, std::vector<std::string>& files);

// The title words of a stem (year and what follows removed, lower case,
// words of at least two bytes) joined with single spaces. `stem` is valid
// UTF-8.
std::string duplicate_key(std::string_view stem);

// By path, then by kind, as byte strings.
bool compare_issues(const HealthIssue& a, const HealthIssue& b);
// Same path and same kind.
bool same_issue(const HealthIssue& a, const HealthIssue& b);

// Fails with "Not a directory: {path}".
Result<CollectionHealth> scan_health(const std::string& path);

}  // namespace zvn
