#include "nfo.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "platform/file_io.hpp"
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

}  // namespace

std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are the only well-formed
      // sequences XML leaves out; bytes that are not UTF-8 go as well.
      const std::size_t n = utf8_sequence_length(text, i);
      const bool kept = n != 0 && !(n == 3 && text.substr(i, 2) == "\xEF\xBF" &&
                                    static_cast<unsigned char>(text[i + 2]) >= 0xBE);
      if (kept) out.append(text, i, n);
      i += n == 0 ? 1 : n;
      continue;
    }
    ++i;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\t':
      case '\n':
      case '\r': out += c; break;
      default:
        // The other controls below U+0020 are no XML characters.
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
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

bool write_nfo_file(std::string_view video_path, const NfoMeta& meta, const RenamedFiles& renamed) {
  auto target = nfo_path_for_video(video_path);
  if (!target) return false;
  // A free name is only ever claimed without replacing, and a replaced file
  // must still be the one seen; it keeps its permission bits.
  WriteOptions options{.mode = FileMode::keep, .temp_named_after_target = false, .guarded = true};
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
    options.seen = SeenFile{st.st_dev, st.st_ino};
  } else if (errno != ENOENT) {
    return false;
  }
  return write_atomically(*target, build_nfo_xml(meta), options).has_value();
}

}  // namespace zvn
