// File descriptors and the reading of the files the program owns.
#pragma once

#include <cstddef>
#include <string>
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

}  // namespace zvn
