#include "platform/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/os_error.hpp"
#include "platform/paths.hpp"

namespace zvn {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::close() {
  if (fd_ < 0) return 0;
  int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? 0 : errno;
}

namespace {

tl::unexpected<ReadError> read_failure(ReadFailure kind, std::string text) {
  return tl::unexpected<ReadError>(ReadError{kind, std::move(text)});
}

tl::unexpected<ReadError> os_failure(int error_number) {
  const auto kind = error_number == ENOENT || error_number == ENOTDIR ? ReadFailure::missing : ReadFailure::unreadable;
  return read_failure(kind, os_error_text(error_number));
}

}  // namespace

tl::expected<std::string, ReadError> read_regular_file(const std::string& path, std::size_t max_bytes) {
  if (contains_nul(path)) return read_failure(ReadFailure::missing, std::string(NUL_BYTE_TEXT));
  struct stat st {};
  // Opening a device or a FIFO can have effects of its own: look first.
  if (::stat(path.c_str(), &st) != 0) return os_failure(errno);
  if (!S_ISREG(st.st_mode)) return read_failure(ReadFailure::not_regular, "not a regular file");
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return os_failure(errno);
  // The entry may have been replaced since the look.
  if (::fstat(fd.get(), &st) != 0) return os_failure(errno);
  if (!S_ISREG(st.st_mode)) return read_failure(ReadFailure::not_regular, "not a regular file");
  if (static_cast<std::size_t>(st.st_size) > max_bytes) return read_failure(ReadFailure::too_large, "file too large");

  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (n == 0) break;
    // A file that grows while it is read is still bounded.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) return read_failure(ReadFailure::too_large, "file too large");
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

namespace {

tl::unexpected<std::string> os_fail(int error_number) {
  return tl::unexpected<std::string>(os_error_text(error_number));
}

std::string folder_of(std::string_view path) {
  std::string folder(path_parent(path).value_or("/"));
  // The parent of a bare file name is "", which is the working folder.
  return folder.empty() ? std::string(".") : folder;
}

// Creates the folder and its missing parents with owner-only access.
tl::expected<void, std::string> make_folders(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return os_fail(ENOTDIR);
  }
  if (errno != ENOENT) return os_fail(errno);
  if (auto parent = path_parent(folder); parent && !parent->empty() && *parent != folder) {
    if (auto made = make_folders(std::string(*parent)); !made) return made;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return os_fail(errno);
  if (::stat(folder.c_str(), &st) != 0) return os_fail(errno);
  if (!S_ISDIR(st.st_mode)) return os_fail(ENOTDIR);
  return {};
}

// 0 or an errno value.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// A fresh file created with 0666 less the umask; a name left behind by an
// earlier process is skipped.
UniqueFd create_temp(const std::string& path, const std::string& folder, bool named_after_target,
                     std::string& temp) {
  static std::atomic<unsigned> counter{0};
  const std::string id = std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string n = std::to_string(counter++);
    temp = named_after_target ? path + std::string(TEMP_NAME_MARK) + id + n : join_path(folder, ".zvn-" + id + n + ".tmp");
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return {};
}

// 0, or the errno value of a failed chmod.
int apply_mode(int fd, FileMode mode, const std::optional<mode_t>& existing) {
  std::optional<mode_t> bits;
  if (mode == FileMode::owner_only) {
    bits = S_IRUSR | S_IWUSR;
  } else if (existing) {
    bits = (*existing & 07777) | (mode == FileMode::keep_owner_rw ? S_IRUSR | S_IWUSR : 0);
  }
  if (bits && ::fchmod(fd, *bits) != 0) return errno;
  return 0;
}

bool same_file(const struct stat& st, const SeenFile& seen) { return st.st_dev == seen.dev && st.st_ino == seen.ino; }

bool same_bytes(const std::string& backup, const tl::expected<std::string, ReadError>& content) {
  if (!content) return false;
  auto kept = read_regular_file(backup);
  return kept && *kept == *content;
}

// A copy of `bytes` at the free name `backup`, flushed; 0, EEXIST when the
// name is taken, or another errno value.
int copy_to_free_name(const std::string& backup, std::string_view bytes, mode_t mode) {
  UniqueFd fd(::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd) return errno;
  int failed = write_all(fd.get(), bytes);
  if (!failed && ::fsync(fd.get()) != 0) failed = errno;
  if (int closed = fd.close(); !failed) failed = closed;
  if (failed) ::unlink(backup.c_str());
  return failed;
}

}  // namespace

tl::expected<void, std::string> write_atomically(const std::string& path, std::string_view bytes,
                                                 const WriteOptions& options) {
  if (contains_nul(path)) return tl::unexpected<std::string>(std::string(NUL_BYTE_TEXT));
  const std::string folder = folder_of(path);
  if (options.make_folders) {
    if (auto made = make_folders(folder); !made) return made;
  }
  std::optional<mode_t> existing;
  if (options.mode != FileMode::owner_only) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) existing = st.st_mode;
  }

  std::string temp;
  UniqueFd fd = create_temp(path, folder, options.temp_named_after_target, temp);
  if (!fd) return os_fail(errno);
  int failed = apply_mode(fd.get(), options.mode, existing);
  if (!failed) failed = write_all(fd.get(), bytes);
  if (!failed && ::fsync(fd.get()) != 0) failed = errno;
  if (int closed = fd.close(); !failed) failed = closed;
  if (!failed) {
    if (!options.guarded) {
      if (::rename(temp.c_str(), path.c_str()) != 0) failed = errno;
    } else if (!options.seen) {
      failed = rename_no_replace(temp, path);
    } else {
      struct stat now {};
      if (::lstat(path.c_str(), &now) != 0) {
        failed = errno;
      } else if (!same_file(now, *options.seen)) {
        failed = EEXIST;
      } else if (::rename(temp.c_str(), path.c_str()) != 0) {
        failed = errno;
      }
    }
  }
  if (failed) {
    ::unlink(temp.c_str());
    return os_fail(failed);
  }
  if (options.sync_folder) {
    // The new file is already in place: a folder that does not flush changes nothing.
    if (UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) ::fsync(dir.get());
  }
  return {};
}

tl::expected<void, std::string> keep_aside(const std::string& path, std::string_view suffix,
                                           std::optional<mode_t> backup_mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const auto content = read_regular_file(path);
  const std::string base = path + std::string(suffix);
  for (int i = 0; i < 1000; ++i) {
    const std::string backup = i == 0 ? base : base + "." + std::to_string(i);
    struct stat kept {};
    if (::stat(backup.c_str(), &kept) == 0) {
      if (same_file(kept, SeenFile{st.st_dev, st.st_ino})) return {};
      if (S_ISREG(kept.st_mode) && same_bytes(backup, content)) return {};
      continue;
    }
    // A hard link never replaces an existing name; the write that follows
    // swaps in the new content while the backup keeps the old.
    int failed = ::link(path.c_str(), backup.c_str()) == 0 ? 0 : errno;
    if (failed && failed != EEXIST) {
      // No hard links here: copy the bytes, if they could be read.
      if (!content) return os_fail(failed);
      failed = copy_to_free_name(backup, *content, st.st_mode & 07777);
    }
    if (failed == EEXIST) continue;
    if (failed) return os_fail(failed);
    if (backup_mode) ::chmod(backup.c_str(), *backup_mode);
    return {};
  }
  return os_fail(EEXIST);
}

int rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int error_number = errno;
  // File systems without the flag (NFS, many FUSE mounts) answer EINVAL, old
  // kernels ENOSYS.
  if (error_number != EINVAL && error_number != ENOSYS && error_number != ENOTSUP) return error_number;
  return rename_by_reservation(from, to);
}

int rename_by_reservation(const std::string& from, const std::string& to) {
  struct stat source {};
  if (::lstat(from.c_str(), &source) != 0) return errno;
  const bool folder = S_ISDIR(source.st_mode);
  // O_EXCL and mkdir fail on any existing entry, so nothing is ever replaced
  // but the placeholder made here.
  if (folder) {
    if (::mkdir(to.c_str(), 0700) != 0) return errno;
  } else {
    UniqueFd fd(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return errno;
  }
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  const int failed = errno;
  if (folder) {
    ::rmdir(to.c_str());
  } else {
    ::unlink(to.c_str());
  }
  return failed;
}

}  // namespace zvn
