// The health scan's walk as a list of paths, for the tests of its rules.
#pragma once

#include <string>
#include <vector>

#include "health.hpp"

namespace zvn {

// Appends the path of every video the health scan's walk finds below
// `folder`, in walk order. Reports nothing.
inline void collect_video_files(const std::string& folder, std::vector<std::string>& files) {
  for (const FoundVideo& video : walk_videos(folder, false).videos) files.emplace_back(video.path);
}

}  // namespace zvn
