#include "health.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <new>
#include <numeric>
#include <optional>
#include <utility>
#include <unordered_set>

#include "file_scan.hpp"
#include "platform/file_io.hpp"
#include "platform/folder_list.hpp"
#include "platform/huge_pages.hpp"
#include "platform/text_arena.hpp"
#include "platform/paths.hpp"
#include "platform/text.hpp"

namespace zvn {
namespace {

constexpr std::string_view MISSING_NFO = "missing_nfo";
constexpr std::string_view EDITION_TAG = "edition_tag";
constexpr std::string_view SUSPECTED_DUPLICATE = "suspected_duplicate";
constexpr std::string_view NO_NFO_DETAIL = "No NFO file found alongside this video";

struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FolderId&) const = default;
};

struct FolderIdHash {
  std::size_t operator()(const FolderId& id) const noexcept {
    return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(id.ino) * 0x9E3779B97F4A7C15ull ^
                                      static_cast<std::uint64_t>(id.dev));
  }
};

struct Walk {
  bool check_nfo = false;
  // Every folder entered so far: each is walked once per scan, where the walk
  // first reaches it, so neither a cycle of links nor folders linking to each
  // other can make the walk repeat.
  std::unordered_set<FolderId, FolderIdHash> entered;
  TextArena& paths;
  HugeVector<FoundVideo>& videos;
  FolderLister lister;
  // Reused for each folder: the names of its listed *.nfo entries, and the
  // .nfo name of one video.
  std::string listed_bytes;
  std::vector<std::pair<std::size_t, std::size_t>> listed_at;
  std::vector<std::string_view> listed_nfo;
  std::string nfo;
};

// The file name with its extension replaced by "nfo".
void nfo_name(std::string_view name, std::string& out) {
  auto ext = path_extension(name);
  out.assign(name.substr(0, ext ? name.size() - ext->size() : name.size()));
  if (!ext) out += '.';
  out += "nfo";
}

bool ends_with_nfo(std::string_view name) { return name.size() > 4 && name.ends_with(".nfo"); }

// True when the folder's file system finds names by their exact bytes, so a
// name the complete listing does not hold does not exist. Only file systems
// known to do so, and only where the folder is not case-folding; elsewhere
// each name is asked of the file system.
bool lookup_is_exact(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  int flags = 0;
  switch (fs.f_type) {
    case BTRFS_SUPER_MAGIC:
      return true;
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case F2FS_SUPER_MAGIC:
      return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && !(flags & FS_CASEFOLD_FL);
    case TMPFS_MAGIC:  // kernels without the flags query cannot case-fold
      if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) return !(flags & FS_CASEFOLD_FL);
      return errno == ENOTTY;
    default:
      return false;
  }
}

// What the issues of a report point into; none of it moves once filled.
struct HealthTexts {
  TextArena texts;  // paths, and the text form of paths that are not valid UTF-8
  HugeVector<FoundVideo> videos;
  std::array<std::string, EDITION_TAGS.size()> edition_details;
  std::deque<std::string> duplicate_details;
};

struct Item {
  std::string_view path;  // the folder path joined with the entry name
  std::uint32_t name_size = 0;
  bool folder = false;  // else a video
  bool nfo_exists = false;

  std::string_view name() const { return path.substr(path.size() - name_size); }
};

// Lists one folder and classifies its entries while its descriptor is open;
// the descriptor is closed before anything below is walked, so a deep tree
// holds only one at a time. `folder` is followed by a NUL byte.
void walk(std::string_view folder, Walk& w) {
  UniqueFd fd(open(folder.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return;
  // Reached again through a link: walked already, or being walked above.
  if (!w.entered.insert(FolderId{st.st_dev, st.st_ino}).second) return;
  // Without search permission no entry's metadata can be read, so the
  // folder gives nothing, as if each entry had been asked for.
  if (faccessat(fd.get(), ".", X_OK, AT_EACCESS) != 0) return;
  std::vector<Item> items;
  w.listed_bytes.clear();
  w.listed_at.clear();
  // Ends at the end of the listing or at a read error; what was read stays.
  const bool listing_complete = w.lister.list(fd.get(), [&](const FolderEntry& e) {
    unsigned char type = e.type;
    if (type == DT_LNK || type == DT_UNKNOWN) {
      struct stat target {};
      if (fstatat(fd.get(), e.c_name, &target, 0) != 0) return;
      type = S_ISDIR(target.st_mode) ? DT_DIR : S_ISREG(target.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    const auto name_size = static_cast<std::uint32_t>(e.name.size());
    if (type == DT_DIR) {
      items.push_back({w.paths.add_joined(folder, e.name), name_size, true});
    } else if (type == DT_REG && video_extension_of(e.name)) {
      items.push_back({w.paths.add_joined(folder, e.name), name_size, false});
    }
    if (w.check_nfo && ends_with_nfo(e.name)) {
      w.listed_at.emplace_back(w.listed_bytes.size(), e.name.size());
      w.listed_bytes += e.name;
    }
  });
  if (w.check_nfo) {
    w.listed_nfo.clear();
    for (auto [at, size] : w.listed_at) w.listed_nfo.push_back(std::string_view(w.listed_bytes).substr(at, size));
    std::sort(w.listed_nfo.begin(), w.listed_nfo.end());
    // A name not listed is asked of the file system unless its lookup is
    // known to be byte-exact: a case-insensitive folder finds "heat.NFO"
    // for "Heat.nfo".
    const bool listing_decides = listing_complete && lookup_is_exact(fd.get());
    for (Item& item : items) {
      if (item.folder) continue;
      nfo_name(item.name(), w.nfo);
      struct stat target {};
      item.nfo_exists = std::binary_search(w.listed_nfo.begin(), w.listed_nfo.end(), std::string_view(w.nfo)) ||
                        (!listing_decides && fstatat(fd.get(), w.nfo.c_str(), &target, 0) == 0);
    }
  }
  fd.reset();

  for (const Item& item : items) {
    if (item.folder) {
      walk(item.path, w);
    } else {
      w.videos.push_back({item.path, item.name_size, item.nfo_exists});
    }
  }
}

void walk_into(const std::string& folder, bool check_nfo, TextArena& paths, HugeVector<FoundVideo>& videos) {
  if (contains_nul(folder)) return;
  Walk w{check_nfo, {}, paths, videos, {}, {}, {}, {}, {}};
  walk(paths.add(folder), w);
}

// Where the leftmost match of the year-and-tail pattern (its form is in the
// tests' support library) begins and ends, found without the engine: the
// first "19" or "20" followed by two decimal digits, widened back over one
// opening bracket and the white space before it, up to the first line feed
// ('.' stops there) or the end. Checked against the pattern form by the tests.
std::optional<std::pair<std::size_t, std::size_t>> year_cut(std::string_view text) {
  for (std::size_t d = 0; d + 1 < text.size(); ++d) {
    if (!((text[d] == '1' && text[d + 1] == '9') || (text[d] == '2' && text[d + 1] == '0'))) continue;
    std::size_t pos = d + 2;
    if (pos >= text.size() || !is_decimal_digit(next_code_point(text, pos))) continue;
    if (pos >= text.size() || !is_decimal_digit(next_code_point(text, pos))) continue;
    std::size_t start = d;
    if (start > 0 && (text[start - 1] == '(' || text[start - 1] == '[')) --start;
    while (start > 0) {
      std::size_t lead = start - 1;
      while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
      std::size_t at = lead;
      if (!is_white_space(next_code_point(text, at))) break;
      start = lead;
    }
    std::size_t end = text.find('\n', pos);
    return std::pair{start, end == std::string_view::npos ? text.size() : end};
  }
  return std::nullopt;
}

// Lower case as to_lower gives it, into a reused buffer.
void lower_into(std::string_view text, std::string& out) {
  if (!is_ascii(text)) {
    out = to_lower(text);
    return;
  }
  out.assign(text);
  ascii_lower_in_place(out);
}

// Buffers that the keys of one scan reuse.
struct KeyScratch {
  std::string text;
  std::string lower;
};

// The duplicate key of a stem, written into `key`.
void duplicate_key_into(std::string_view stem, KeyScratch& scratch, std::string& key) {
  std::string& text = scratch.text;
  text.assign(stem);
  for (char& c : text) {
    if (c == '.' || c == '_' || c == '-') c = ' ';
  }
  if (auto cut = year_cut(text)) text.erase(cut->first, cut->second - cut->first);
  // Lower case, words of at least two bytes, single spaces between them.
  lower_into(text, scratch.lower);
  key.clear();
  auto add_word = [&](std::string_view word) {
    if (word.size() < 2) return;
    if (!key.empty()) key += ' ';
    key += word;
  };
  const std::string_view lower = scratch.lower;
  std::size_t pos = 0, word_start = std::string_view::npos;
  while (pos < lower.size()) {
    const std::size_t here = pos;
    if (is_white_space(next_code_point(lower, pos))) {
      if (word_start != std::string_view::npos) add_word(lower.substr(word_start, here - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = here;
    }
  }
  if (word_start != std::string_view::npos) add_word(lower.substr(word_start));
}

std::string edition_detail(std::string_view tag) {
  return "Edition tag detected: \"" + std::string(tag) + "\" \u2014 consider folder-based edition layout";
}

}  // namespace

VideoWalk walk_videos(const std::string& folder, bool check_nfo) {
  auto storage = std::make_shared<HealthTexts>();
  VideoWalk out;
  walk_into(folder, check_nfo, storage->texts, out.videos);
  out.storage = std::move(storage);
  return out;
}

std::string duplicate_key(std::string_view stem) {
  KeyScratch scratch;
  std::string key;
  duplicate_key_into(stem, scratch, key);
  return key;
}

Result<CollectionHealth> scan_health(const std::string& path) {
  struct stat st {};
  if (contains_nul(path) || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return fail("Not a directory: " + path);
  }
  auto storage = std::make_shared<HealthTexts>();
  TextArena& arena = storage->texts;
  HugeVector<FoundVideo>& videos = storage->videos;
  walk_into(path, true, arena, videos);
  const std::size_t count = videos.size();
  auto& edition_details = storage->edition_details;
  for (std::size_t t = 0; t < EDITION_TAGS.size(); ++t) edition_details[t] = edition_detail(EDITION_TAGS[t]);

  constexpr std::uint32_t NONE = UINT32_MAX;
  // What each video gives the report.
  struct Finding {
    std::string_view text;         // the path as text
    std::uint32_t group = NONE;    // its key's group
    std::uint32_t next = NONE;     // the next video of that group, in walk order
    std::uint8_t edition = 0xFF;   // the index of its edition tag, if any
  };
  HugeVector<Finding> found(count);
  // Videos of one key form a chain in walk order; groups in order of first appearance.
  struct Group {
    std::string_view key;
    std::uint32_t first, last, size;
  };
  HugeVector<Group> groups;
  groups.reserve(count);
  // Open addressing on the keys' hashes: a lookup reads one array, not a
  // chain of nodes.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t group = NONE;
  };
  const std::size_t mask = std::bit_ceil(2 * count + 2) - 1;
  HugeVector<Slot> group_of(mask + 1);
  KeyScratch scratch;
  std::string key, lower;
  std::size_t issue_bound = 0;

  for (std::size_t i = 0; i < count; ++i) {
    const FoundVideo& video = videos[i];
    Finding& f = found[i];
    f.text = is_valid_utf8(video.path) ? video.path : arena.add(lossy_utf8(video.path));
    auto raw_stem = path_stem(video.name());
    std::string_view stem = raw_stem && is_valid_utf8(*raw_stem) ? *raw_stem : std::string_view{};
    issue_bound += !video.nfo_exists;
    lower_into(stem, lower);
    for (std::size_t t = 0; t < EDITION_TAGS.size(); ++t) {
      if (lower.find(EDITION_TAGS[t]) != std::string::npos) {
        f.edition = static_cast<std::uint8_t>(t);
        ++issue_bound;
        break;
      }
    }
    duplicate_key_into(stem, scratch, key);
    const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
    std::size_t at = hash & mask;
    while (group_of[at].group != NONE && !(group_of[at].hash == hash && groups[group_of[at].group].key == key)) {
      at = (at + 1) & mask;
    }
    const auto index = static_cast<std::uint32_t>(i);
    if (group_of[at].group == NONE) {
      group_of[at] = {hash, static_cast<std::uint32_t>(groups.size())};
      groups.push_back({arena.add(key), index, index, 1});
    } else {
      Group& g = groups[group_of[at].group];
      found[g.last].next = index;
      g.last = index;
      ++g.size;
    }
    f.group = group_of[at].group;
  }

  // The detail of each group of two or more.
  std::vector<const std::string*> group_detail(groups.size(), nullptr);
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (groups[g].size < 2) continue;
    std::string detail = "Suspected duplicate of \"" + std::string(groups[g].key) + "\": ";
    for (std::uint32_t i = groups[g].first; i != NONE; i = found[i].next) {
      if (i != groups[g].first) detail += ", ";
      detail += lossy_utf8(videos[i].name());
    }
    group_detail[g] = &storage->duplicate_details.emplace_back(std::move(detail));
    issue_bound += groups[g].size;
  }

  // Issues by path, then by kind; of the same path and kind only the first
  // found counts: the first video for missing .nfo files and edition tags,
  // the video of the first group for duplicates.
  HugeVector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return found[a].text < found[b].text; });
  CollectionHealth health;
  health.total_files = count;
  health.issues.reserve(issue_bound);
  for (std::size_t r = 0; r < count;) {
    const std::string_view text = found[order[r]].text;
    std::size_t end = r + 1;
    while (end < count && found[order[end]].text == text) ++end;
    std::uint32_t edition = NONE, missing = NONE, duplicate = NONE;
    for (std::size_t k = r; k < end; ++k) {
      const std::uint32_t i = order[k];
      if (edition == NONE && found[i].edition != 0xFF) edition = i;
      if (missing == NONE && !videos[i].nfo_exists) missing = i;
      if (group_detail[found[i].group] && (duplicate == NONE || found[i].group < found[duplicate].group)) duplicate = i;
    }
    if (edition != NONE) health.issues.push_back({EDITION_TAG, text, edition_details[found[edition].edition]});
    if (missing != NONE) health.issues.push_back({MISSING_NFO, text, NO_NFO_DETAIL});
    if (duplicate != NONE) health.issues.push_back({SUSPECTED_DUPLICATE, text, *group_detail[found[duplicate].group]});
    r = end;
  }
  health.storage = std::move(storage);
  return health;
}

}  // namespace zvn
