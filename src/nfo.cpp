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

// Temp file in the same folder, flushed, then renamed over the target, so a
// reader sees the old file or the whole new one.
bool replace_file_atomically(const std::string& folder, const std::string& target, std::string_view content) {
  std::string temp;
  int fd = create_temp_in(folder, temp);
  if (fd < 0) return false;
  bool ok = true;
  struct stat existing {};
  // A replaced file keeps its permission bits.
  if (stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    ok = fchmod(fd, existing.st_mode & 07777) == 0;
  }
  ok = ok && write_all(fd, content) && fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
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

bool write_nfo_file(std::string_view video_path, const NfoMeta& meta) {
  auto target = nfo_path_for(video_path);
  if (!target) return false;
  // A video renamed to "{stem}.nfo" is never replaced by its own .nfo text.
  struct stat video {}, existing {};
  const std::string video_text(video_path);
  if (lstat(video_text.c_str(), &video) == 0 && lstat(target->c_str(), &existing) == 0 &&
      video.st_dev == existing.st_dev && video.st_ino == existing.st_ino) {
    return false;
  }
  std::string folder(path_parent(*target).value_or("."));
  // The parent of a bare file name is "", which is the working folder.
  if (folder.empty()) folder = ".";
  return replace_file_atomically(folder, *target, build_nfo_xml(meta));
}

}  // namespace zvn
