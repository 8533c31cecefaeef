#include "platform/folder_list.hpp"

#include <cerrno>

namespace zvn {
namespace {

// Large enough that a folder of thousands of entries takes few reads.
constexpr std::size_t BUFFER_SIZE = 256 * 1024;

}  // namespace

FolderLister::FolderLister() : buffer_(new char[BUFFER_SIZE]) {}

long FolderLister::read_entries(int fd) {
  for (;;) {
    const ssize_t got = getdents64(fd, buffer_.get(), BUFFER_SIZE);
    if (got >= 0) return static_cast<long>(got);
    if (errno == EINTR) continue;
    // As readdir does: a folder removed while listed has simply ended.
    return errno == ENOENT ? 0 : -1;
  }
}

}  // namespace zvn
