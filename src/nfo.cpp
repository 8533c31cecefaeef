#include "nfo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>

#include "platform/paths.hpp"
#include "platform/text.hpp"

namespace zvn {
namespace {

void append_line(std::string& out, std::string_view indent, std::string_view open, std::string_view value,
                 std::string_view close) {
  out += indent;
  out += open;
  out += value;
  out += close;
  out += '\n';
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A fresh file in `folder`, created with the usual mode (umask applied); a
// name left behind by an earlier process is skipped.
int create_temp_in(std::string_view folder, std::string& temp_path) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path = join_path(folder, ".zvn-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".tmp");
    int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Puts `temp` at `target` only where nothing is; false when something is.
bool move_into_free_name(const std::string& temp, const std::string& target) {
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  // File systems without the flag answer EINVAL; a hard link refuses an
  // existing name just the same.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (::link(temp.c_str(), target.c_str()) != 0) return false;
  ::unlink(temp.c_str());
  return true;
}

// Temp file in the same folder, flushed, then renamed into place, so a reader
// sees the old file or the whole new one. `existing` is the regular file now
// at the target, or none when the name is free; a free name is only ever
// claimed without replacing, and a replaced file must still be the one seen.
bool replace_file_atomically(const std::string& folder, const std::string& target, std::string_view content,
                             const std::optional<struct stat>& existing) {
  std::string temp;
  int fd = create_temp_in(folder, temp);
  if (fd < 0) return false;
  bool ok = true;
  // A replaced file keeps its permission bits.
  if (existing) ok = fchmod(fd, existing->st_mode & 07777) == 0;
  ok = ok && write_all(fd, content) && fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok && !existing) {
    ok = move_into_free_name(temp, target);
  } else if (ok) {
    struct stat now {};
    ok = lstat(target.c_str(), &now) == 0 && now.st_dev == existing->st_dev && now.st_ino == existing->st_ino &&
         ::rename(temp.c_str(), target.c_str()) == 0;
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string format_rating(double rating) {
  // Fixed notation of the largest double needs 309 digits plus sign and fraction.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, rating, std::chars_format::fixed, 1);
  return std::string(buf, r.ptr);
}

std::string build_nfo_xml(const NfoMeta& m) {
  std::string genres;
  for (const auto& g : m.genres) {
    if (!genres.empty()) genres += '\n';
    genres += "  <genre>" + escape_xml(g) + "</genre>";
  }
  std::string actors;
  const std::size_t actor_count = std::min<std::size_t>(m.cast.size(), 5);
  for (std::size_t i = 0; i < actor_count; ++i) {
    if (i > 0) actors += '\n';
    actors += "  <actor>\n    <name>" + escape_xml(m.cast[i]) + "</name>\n    <order>" + std::to_string(i) +
              "</order>\n  </actor>";
  }
  std::string thumb;
  if (m.poster_url) thumb = "  <thumb aspect=\"poster\">" + escape_xml(*m.poster_url) + "</thumb>";
  const std::string id = std::to_string(m.tmdb_id);

  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  out += "<movie>\n";
  append_line(out, "  ", "<title>", escape_xml(m.title), "</title>");
  append_line(out, "  ", "<year>", escape_xml(m.year), "</year>");
  append_line(out, "  ", "<plot>", escape_xml(m.plot), "</plot>");
  append_line(out, "  ", "<rating>", format_rating(m.rating), "</rating>");
  append_line(out, "  ", "<runtime>", std::to_string(m.runtime), "</runtime>");
  append_line(out, "", "", genres, "");
  append_line(out, "  ", "<director>", escape_xml(m.director), "</director>");
  append_line(out, "", "", actors, "");
  append_line(out, "  ", "<tmdbid>", id, "</tmdbid>");
  append_line(out, "  ", "<uniqueid type=\"tmdb\" default=\"true\">", id, "</uniqueid>");
  append_line(out, "", "", thumb, "");
  out += "</movie>\n";
  return out;
}

std::optional<std::string> nfo_path_for(std::string_view video_path) {
  auto stem = path_stem(video_path);
  if (!stem || !is_valid_utf8(*stem)) return std::nullopt;
  std::string_view folder = path_parent(video_path).value_or(".");
  return join_path(folder, std::string(*stem) + ".nfo");
}

bool write_nfo_file(std::string_view video_path, const NfoMeta& meta, const RenamedFiles& renamed) {
  auto target = nfo_path_for(video_path);
  if (!target) return false;
  std::optional<struct stat> existing;
  struct stat st {};
  if (lstat(target->c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    // A video renamed to "{stem}.nfo", by this job or an earlier one of the
    // call, is never replaced by .nfo text.
    struct stat video {};
    const std::string video_text(video_path);
    const FileId id{st.st_dev, st.st_ino};
    if (renamed.contains(id)) return false;
    if (lstat(video_text.c_str(), &video) == 0 && FileId{video.st_dev, video.st_ino} == id) return false;
    existing = st;
  } else if (errno != ENOENT) {
    return false;
  }
  std::string folder(path_parent(*target).value_or("."));
  // The parent of a bare file name is "", which is the working folder.
  if (folder.empty()) folder = ".";
  return replace_file_atomically(folder, *target, build_nfo_xml(meta), existing);
}

}  // namespace zvn
