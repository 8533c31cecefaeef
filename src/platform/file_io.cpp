#include "platform/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"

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
  if (path.find('\0') != std::string::npos) return read_failure(ReadFailure::missing, std::string(NUL_BYTE_TEXT));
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

}  // namespace zvn
