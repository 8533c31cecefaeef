#include "renamer.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "nfo.hpp"
#include "platform/file_io.hpp"
#include "platform/os_error.hpp"
#include "platform/paths.hpp"

namespace zvn {
namespace {

Status os_failure(int error_number) { return fail(os_error_text(error_number)); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string folder_of(std::string_view path) {
  auto parent = path_parent(path).value_or(".");
  return parent.empty() ? std::string(".") : std::string(parent);
}

// True when `folder` holds an entry spelt exactly `name`, byte for byte.
bool has_entry_named(const std::string& folder, std::string_view name) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (name == entry->d_name) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// `to` reaches the file `from` names: either through that very directory
// entry (the same name, spelt another way or in other letters on a file system
// that ignores case) or through another hard link of it, which is an existing
// file like any other.
bool is_another_link(const std::string& from, const std::string& to, const struct stat& file) {
  if (file.st_nlink <= 1) return false;
  struct stat from_folder {}, to_folder {};
  const std::string from_dir = folder_of(from), to_dir = folder_of(to);
  if (stat(from_dir.c_str(), &from_folder) != 0 || stat(to_dir.c_str(), &to_folder) != 0) return true;
  if (!same_file(from_folder, to_folder)) return true;
  const auto from_name = path_file_name(from).value_or(""), to_name = path_file_name(to).value_or("");
  return from_name != to_name && has_entry_named(to_dir, to_name);
}

}  // namespace

std::string target_exists_text(std::string_view path) { return "Target already exists: " + std::string(path); }

std::string empty_stem_text(std::string_view target_name) {
  return "Target name has nothing before its extension: " + std::string(target_name);
}

Status move_without_replace(const std::string& from, const std::string& to) {
  if (contains_nul(from) || contains_nul(to)) return fail(std::string(NUL_BYTE_TEXT));
  struct stat source {}, target {};
  if (lstat(from.c_str(), &source) != 0) return os_failure(errno);
  // The same entry: the name unchanged, or on a file system that ignores
  // case the same name in other letters. Only the last needs the system's
  // rename. Another hard link of the file is an existing target: the system's
  // rename between two links would succeed and change nothing.
  if (lstat(to.c_str(), &target) == 0 && same_file(source, target)) {
    if (is_another_link(from, to, target)) return fail(target_exists_text(to));
    if (from == to || ::rename(from.c_str(), to.c_str()) == 0) return {};
    return os_failure(errno);
  }
  const int error_number = rename_no_replace(from, to);
  if (error_number == 0) return {};
  if (error_number == EEXIST) return fail(target_exists_text(to));
  return os_failure(error_number);
}

RenameResult run_rename_job(const RenameJob& job, bool generate_nfo, RenamedFiles& renamed) {
  RenameResult r;
  r.source_path = job.source_path;
  struct stat st {};
  // Existence follows links: a link to nothing is a missing source.
  if (contains_nul(job.source_path) || stat(job.source_path.c_str(), &st) != 0) {
    r.error = std::string(SOURCE_NOT_FOUND);
    return r;
  }
  std::string new_path = join_path(path_parent(job.source_path).value_or("."), job.target_name);
  if (contains_nul(job.target_name)) {
    r.error = std::string(NUL_BYTE_TEXT);
    return r;
  }
  if (has_blank_stem(job.target_name)) {
    r.error = empty_stem_text(job.target_name);
    return r;
  }
  if (auto moved = move_without_replace(job.source_path, new_path); !moved) {
    r.error = std::move(moved.error());
    return r;
  }
  r.success = true;
  struct stat moved {};
  if (lstat(new_path.c_str(), &moved) == 0) renamed.insert(FileId{moved.st_dev, moved.st_ino});
  // A failed .nfo write leaves the rename standing and is not reported.
  if (generate_nfo && job.nfo_meta) r.nfo_written = write_nfo_file(new_path, *job.nfo_meta, renamed);
  r.new_path = std::move(new_path);
  return r;
}

std::vector<RenameResult> rename_files(const std::vector<RenameJob>& jobs, bool generate_nfo) {
  std::vector<RenameResult> results;
  results.reserve(jobs.size());
  RenamedFiles renamed;
  for (const auto& job : jobs) results.push_back(run_rename_job(job, generate_nfo, renamed));
  return results;
}

}  // namespace zvn
