#include "file_scan.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "file_ops.hpp"
#include "platform/file_io.hpp"
#include "platform/folder_list.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"
#include "platform/text_arena.hpp"

namespace zvn {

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

Result<VideoFileList> list_video_files(const std::string& folder) {
  struct stat st {};
  // A path with a NUL byte cannot name anything, so it is no folder either.
  if (contains_nul(folder) || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return fail("not a directory: " + folder);
  }
  auto arena = std::make_shared<TextArena>();
  VideoFileList list;
  UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return list;
  // The entries as listed: the name and the lower-cased extension.
  struct Found {
    std::string_view name;
    std::string_view ext;
    std::uint64_t size;
  };
  HugeVector<Found> found;
  FolderLister lister;
  // The end of the listing, or an error that ends it.
  lister.list(dir.get(), [&](const FolderEntry& entry) {
    // A name that is not UTF-8 has no text of its own: as text it could only
    // stand for another name (its bytes replaced), so it is not listed.
    if (!is_valid_utf8(entry.name)) return;
    // The extension test needs no system call, so it goes first.
    auto ext = video_extension_of(entry.name);
    if (!ext) return;

    // Regular file, following links; size of the entry itself.
    bool regular = false;
    std::uint64_t size = 0;
    struct stat own {};
    const bool own_known = fstatat(dir.get(), entry.c_name, &own, AT_SYMLINK_NOFOLLOW) == 0;
    if (own_known) size = static_cast<std::uint64_t>(own.st_size);
    if (own_known && !S_ISLNK(own.st_mode)) {
      regular = S_ISREG(own.st_mode);
    } else {
      struct stat target {};
      regular = fstatat(dir.get(), entry.c_name, &target, 0) == 0 && S_ISREG(target.st_mode);
    }
    if (!regular) return;
    found.push_back({arena->add(entry.name), arena->add(*ext), size});
  });
  dir.reset();
  // By file name, byte-wise (string_view compares as unsigned bytes); equal
  // names in listing order.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.name < b.name; });

  list.files.reserve(found.size());
  for (const Found& f : found) {
    VideoFile file;
    const std::string_view path = arena->add_joined(folder, f.name);
    if (is_valid_utf8(path)) {
      file.path = path;
    } else {
      // Only a folder given as bytes that are not UTF-8 gets here.
      file.path = arena->add(lossy_utf8(path));
    }
    file.filename = f.name;
    file.stem = path_stem(f.name).value_or(f.name);
    file.ext = f.ext;
    file.size_bytes = f.size;
    list.files.push_back(file);
  }
  list.storage = std::move(arena);
  return list;
}

namespace {

// The parts of a previewable path, as views into it; the extension is not
// yet lower-cased.
struct PathParts {
  std::string_view file_name;
  std::string_view stem;
  std::string_view extension;
};

// As path_extension, path_stem and path_file_name give them, from one
// reading of the path.
std::optional<PathParts> path_parts(std::string_view path) {
  auto name = path_file_name(path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return PathParts{*name, name->substr(0, dot), name->substr(dot + 1)};
}

}  // namespace

std::optional<EligiblePath> eligible_path(std::string_view path) {
  auto parts = path_parts(path);
  if (!parts) return std::nullopt;
  return EligiblePath{std::string(parts->file_name), std::string(parts->stem), to_lower(parts->extension)};
}

bool names_nothing(std::string_view title) {
  thread_local std::string sanitized;
  sanitize_filename(title, sanitized);
  return sanitized.empty();
}

void propose_no_change(RenamePreview& preview) { preview.suggested_name = preview.original_name; }

RenamePreview build_local_preview(std::string_view path, std::string_view file_name, std::string_view stem,
                                  std::string_view extension, std::span<const std::string> learned_filters,
                                  std::string_view pattern) {
  RenamePreview p;
  TitleCleaner cleaner(learned_filters);
  build_local_preview(p, path, file_name, stem, extension, cleaner, pattern);
  return p;
}

void build_local_preview(RenamePreview& p, std::string_view path, std::string_view file_name, std::string_view stem,
                         std::string_view extension, TitleCleaner& cleaner, std::string_view pattern) {
  p.source_path.assign(path);
  p.original_name.assign(file_name);
  cleaner.clean(stem, p.clean_query);
  auto year = extract_year(stem);
  if (year) {
    if (p.detected_year) {
      p.detected_year->assign(*year);
    } else {
      p.detected_year.emplace(*year);
    }
  } else {
    p.detected_year.reset();
  }
  // A title that is empty once sanitised names nothing, and so does a name
  // with nothing before its extension: the file keeps its name. Without a
  // year the pattern is not used at all.
  sanitize_filename(p.clean_query, p.suggested_name);
  if (p.suggested_name.empty()) {
    propose_no_change(p);
  } else if (year) {
    apply_naming_pattern(p.clean_query, *year, pattern, extension, p.suggested_name);
    if (is_blank_stem_name(p.suggested_name)) propose_no_change(p);
  } else {
    p.suggested_name += '.';
    p.suggested_name.append(extension);
  }
  p.tmdb_id.reset();
  p.confidence = 0;
  p.nfo_meta.reset();
}

void preview_renames(std::span<const std::string_view> paths, std::span<const std::string> learned_filters,
                     std::string_view pattern, const std::function<void(const RenamePreview&)>& each) {
  TitleCleaner cleaner(learned_filters);
  RenamePreview preview;
  std::string extension;
  for (const auto& path : paths) {
    auto parts = path_parts(path);
    if (!parts) continue;
    extension = to_lower(parts->extension);
    build_local_preview(preview, path, parts->file_name, parts->stem, extension, cleaner, pattern);
    each(preview);
  }
}

}  // namespace zvn
