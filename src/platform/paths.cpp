/*
 * Finds the user's home and data folders from the environment or the user database, and takes
 * paths apart as plain text, without touching the file system. components() splits a path into
 * byte ranges rather than copies. path_parent uses those ranges to cut the path, while
 * path_file_name scans back from the end. The name, stem, extension and parent helpers return
 * views into the caller's string, so their results live only as long as that string.
 */
#include "platform/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/text.hpp"

namespace zvn {
namespace {

enum class Kind { cur_dir, parent_dir, normal };

struct Component {
  Kind kind;
  std::size_t start, end;  // byte range in the path
};

// Runs of '/' are skipped, so empty components vanish. "." is dropped except as the first
// component of a relative path, and ".." is kept. E.g. "a//./b/" gives normal [0,1) and normal
// [5,6).
std::vector<Component> components(std::string_view p) {
  std::vector<Component> out;
  std::size_t i = 0;
  const bool rooted = !p.empty() && p[0] == '/';
  bool first = true;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    if (i >= p.size()) break;
    std::size_t j = i;
    while (j < p.size() && p[j] != '/') ++j;
    std::string_view c = p.substr(i, j - i);
    if (c == ".") {
      // Only a leading "." of a relative path counts.
      if (first && !rooted) out.push_back({Kind::cur_dir, i, j});
    } else if (c == "..") {
      out.push_back({Kind::parent_dir, i, j});
    } else {
      out.push_back({Kind::normal, i, j});
    }
    first = false;
    i = j;
  }
  return out;
}

}  // namespace

std::optional<std::string> home_folder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // When sysconf gives no positive size, a 16384-byte buffer is used instead.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    return std::string(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::string> user_data_folder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Only a leading '/' passes, so a relative or empty XDG_DATA_HOME falls back to the home folder.
  if (xdg && xdg[0] == '/') return std::string(xdg);
  auto home = home_folder();
  if (!home) return std::nullopt;
  return join_path(*home, ".local/share");
}

std::string join_path(std::string_view base, std::string_view tail) {
  if (!tail.empty() && tail[0] == '/') return std::string(tail);
  std::string out(base);
  if (!out.empty() && out.back() != '/') out += '/';
  out += tail;
  return out;
}

std::optional<std::string_view> path_file_name(std::string_view path) {
  // The last component, read from the end: separators and "." components
  // are skipped, except a leading "." of a relative path.
  std::size_t end = path.size();
  for (;;) {
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return std::nullopt;
    // E.g. "a/b/.": the "." at 4 moves end to 4, the slash before it is stripped, and "b" at [2,3)
    // is returned.
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view last = path.substr(start, end - start);
    if (last == ".") {
      // A "." that starts the path leaves nothing before it, as in "." or "./".
      if (start == 0) return std::nullopt;
      end = start;
      continue;
    }
    if (last == "..") return std::nullopt;
    return last;
  }
}

std::optional<std::string_view> path_extension(std::string_view path) {
  auto name = path_file_name(path);
  if (!name) return std::nullopt;
  auto dot = name->rfind('.');
  // dot == 0 covers hidden names such as ".profile", which have no extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

std::optional<std::string_view> path_stem(std::string_view path) {
  auto name = path_file_name(path);
  if (!name) return std::nullopt;
  auto dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name->substr(0, dot);
}

bool is_blank_stem_name(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  // A name without any dot is never blank, even when it is all white space.
  return dot != std::string_view::npos && trim_white_space(file_name.substr(0, dot)).empty();
}

bool has_blank_stem(std::string_view path) {
  auto name = path_file_name(path);
  return name && is_blank_stem_name(*name);
}

std::optional<std::string_view> path_parent(std::string_view path) {
  auto comps = components(path);
  if (comps.empty()) return std::nullopt;
  // A single component gives the root for an absolute path, else an empty view. E.g. "/a/b/" has
  // components a [1,2) and b [3,4), so the parent is "/a".
  if (comps.size() == 1) {
    if (!path.empty() && path[0] == '/') return path.substr(0, 1);
    return path.substr(0, 0);
  }
  return path.substr(0, comps[comps.size() - 2].end);
}

std::optional<std::string> nfo_path_for_video(std::string_view video_path) {
  auto stem = path_stem(video_path);
  if (!stem || !is_valid_utf8(*stem)) return std::nullopt;
  // A bare name gives "" here, so join_path adds no separator and returns just "{stem}.nfo".
  std::string_view folder = path_parent(video_path).value_or(".");
  return join_path(folder, std::string(*stem) + ".nfo");
}

}  // namespace zvn
