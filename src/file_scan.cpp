#include "file_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "file_ops.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

namespace zvn {
namespace {

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Closes the listing however the scan ends.
struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

std::optional<std::string> video_extension_of(std::string_view name) {
  auto ext = path_extension(name);
  if (!ext || !is_valid_utf8(*ext)) return std::nullopt;
  std::string lower = to_lower(*ext);
  if (!is_video_extension(lower)) return std::nullopt;
  return lower;
}

bool is_video_extension(std::string_view extension) {
  for (auto e : VIDEO_EXTENSIONS) {
    if (e == extension) return true;
  }
  return false;
}

Result<std::vector<VideoFile>> list_video_files(const std::string& folder) {
  struct stat st {};
  // A path with a NUL byte cannot name anything, so it is no folder either.
  if (has_nul(folder) || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return fail("not a directory: " + folder);
  }
  std::vector<VideoFile> files;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return files;
  const int dfd = dirfd(dir.get());
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (!entry) break;  // end of the listing, or an error that ends it
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The extension test needs no system call, so it goes first.
    auto ext = video_extension_of(name);
    if (!ext) continue;

    // Regular file, following links; size of the entry itself.
    bool regular = false;
    std::uint64_t size = 0;
    struct stat own {};
    const bool own_known = fstatat(dfd, entry->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0;
    if (own_known) size = static_cast<std::uint64_t>(own.st_size);
    if (own_known && !S_ISLNK(own.st_mode)) {
      regular = S_ISREG(own.st_mode);
    } else {
      struct stat target {};
      regular = fstatat(dfd, entry->d_name, &target, 0) == 0 && S_ISREG(target.st_mode);
    }
    if (!regular) continue;

    VideoFile file;
    file.path = lossy_utf8(join_path(folder, name));
    file.filename = lossy_utf8(name);
    file.stem = lossy_utf8(path_stem(name).value_or(name));
    file.ext = std::move(*ext);
    file.size_bytes = size;
    files.push_back(std::move(file));
  }
  // std::string compares as unsigned bytes, which is the order wanted.
  std::stable_sort(files.begin(), files.end(),
                   [](const VideoFile& a, const VideoFile& b) { return a.filename < b.filename; });
  return files;
}

std::optional<EligiblePath> eligible_path(std::string_view path) {
  auto ext = path_extension(path);
  if (!ext) return std::nullopt;
  std::string extension = to_lower(*ext);
  auto stem = path_stem(path);
  auto name = path_file_name(path);
  if (!stem || !name) return std::nullopt;
  return EligiblePath{std::string(*name), std::string(*stem), std::move(extension)};
}

RenamePreview build_local_preview(std::string_view path, std::string_view file_name, std::string_view stem,
                                  std::string_view extension, std::span<const std::string> learned_filters,
                                  std::string_view pattern) {
  auto year = extract_year(stem);
  std::string title = clean_title(stem, learned_filters);
  RenamePreview p;
  p.source_path = std::string(path);
  p.original_name = std::string(file_name);
  // Without a year the pattern is not used at all.
  p.suggested_name = year ? apply_naming_pattern(title, *year, pattern, extension)
                          : sanitize_filename(title) + "." + std::string(extension);
  p.clean_query = std::move(title);
  p.detected_year = std::move(year);
  return p;
}

std::vector<RenamePreview> preview_renames(std::span<const std::string_view> paths,
                                           std::span<const std::string> learned_filters, std::string_view pattern) {
  std::vector<RenamePreview> previews;
  previews.reserve(paths.size());
  for (const auto& path : paths) {
    auto e = eligible_path(path);
    if (!e) continue;
    previews.push_back(build_local_preview(path, e->file_name, e->stem, e->extension, learned_filters, pattern));
  }
  return previews;
}

}  // namespace zvn
