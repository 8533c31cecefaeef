// File descriptors and the reading of the files the program owns.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

namespace zvn {

// Move-only owner of a file descriptor; -1 is closed.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);
  // Closes now and reports close()'s outcome (0 or an errno value).
  int close();

 private:
  int fd_ = -1;
};

// Larger files the program owns are not read: they load as unreadable.
inline constexpr std::size_t MAX_OWNED_FILE_SIZE = 64u << 20;

enum class ReadFailure {
  missing,      // nothing at the path (also a link to nothing)
  not_regular,  // a folder, FIFO, device, socket: never opened for reading
  too_large,    // a regular file beyond the bound
  unreadable,   // a regular file that could not be read (permission, I/O)
};

struct ReadError {
  ReadFailure kind = ReadFailure::unreadable;
  std::string text;  // "{} (os error {})" or a short reason
};

// The whole content of a regular file (links followed), at most `max_bytes`.
// The open is non-blocking and only made once the path is known to be a
// regular file, so a FIFO or a device at the path cannot stall or flood the
// caller. Content is returned byte for byte, NULs included.
tl::expected<std::string, ReadError> read_regular_file(const std::string& path,
                                                        std::size_t max_bytes = MAX_OWNED_FILE_SIZE);

// The permission bits of a file written by `write_atomically`.
enum class FileMode {
  owner_only,      // exactly owner read and write, whatever the umask
  keep,            // a replaced file's bits; a new file 0666 less the umask
  keep_owner_rw,   // as `keep`, plus owner read and write
};

// What follows the target's path in the name of a write's temporary file
// named after it: "<path>.tmp-<pid>-<n>".
inline constexpr std::string_view TEMP_NAME_MARK = ".tmp-";

struct SeenFile {
  dev_t dev = 0;
  ino_t ino = 0;
};

struct WriteOptions {
  FileMode mode = FileMode::keep;
  // Missing folders on the way are made, owner-only.
  bool make_folders = false;
  // The folder is flushed after the rename, so the rename itself is durable.
  bool sync_folder = false;
  // The temporary name is "<path>" TEMP_NAME_MARK "<pid>-<n>"; else a short
  // ".zvn-<pid>-<n>.tmp" in the folder, which fits beside any name.
  bool temp_named_after_target = true;
  // Guarded: with `seen` only that file is replaced (it must still be at the
  // name), without it a free name is claimed and nothing is replaced.
  bool guarded = false;
  std::optional<SeenFile> seen{};
};

// A temporary file beside `path`, written and flushed, then renamed over it:
// a reader sees the old file or the whole new one. On failure the temporary
// file is removed and the old file stays. Errors are "{} (os error {})".
tl::expected<void, std::string> write_atomically(const std::string& path, std::string_view bytes,
                                                 const WriteOptions& options = {});

// Keeps the regular file at `path` (links followed) under the first free
// "<path><suffix>[.N]" while it stays at `path`: a hard link, or a copy where
// links are not possible. A name that already holds it (the same file or the
// same bytes) counts as kept, so a write that keeps failing keeps it once.
// Nothing to do for a missing or non-regular path. `backup_mode` sets the
// kept file's bits.
tl::expected<void, std::string> keep_aside(const std::string& path, std::string_view suffix,
                                           std::optional<mode_t> backup_mode = std::nullopt);

// Renames `from` to `to` only while nothing is at `to`: 0, or an errno value
// (EEXIST when the name is taken). Falls back to `rename_by_reservation` where
// the file system refuses the kernel's no-replace flag.
int rename_no_replace(const std::string& from, const std::string& to);

// The new name is claimed atomically by an empty placeholder (file or folder,
// like the source), then the source is renamed over it; a refused rename
// takes the placeholder away again. 0 or an errno value.
int rename_by_reservation(const std::string& from, const std::string& to);

}  // namespace zvn
