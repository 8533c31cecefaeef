// Folder listing with one reused buffer and large reads of the kernel's
// entry records.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace zvn {

// One listed entry. `name` points into the lister's buffer and `c_name` is
// the same name NUL-terminated; both last until the next read. `type` is the
// listing's DT_* value (DT_UNKNOWN where the file system does not tell).
struct FolderEntry {
  std::string_view name;
  const char* c_name;
  unsigned char type;
};

class FolderLister {
 public:
  FolderLister();

  // Calls visit(entry) for each entry of the folder open at `fd`, except "."
  // and "..", in listing order, reading from the descriptor's position. True
  // when the listing was read to its end; false when a read failed, after
  // what was read so far was visited. The descriptor stays open.
  template <class Visit>
  bool list(int fd, Visit&& visit) {
    for (;;) {
      const long got = read_entries(fd);
      if (got == 0) return true;
      if (got < 0) return false;
      for (long at = 0; at < got;) {
        const auto* e = reinterpret_cast<const dirent64*>(buffer_.get() + at);
        at += e->d_reclen;
        std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        visit(FolderEntry{name, e->d_name, e->d_type});
      }
    }
  }

 private:
  // Bytes of entry records read into the buffer: 0 at the end, -1 on error.
  long read_entries(int fd);

  std::unique_ptr<char[]> buffer_;
};

}  // namespace zvn
