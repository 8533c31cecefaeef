#include "health.hpp"

#include <dirent.h>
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
#include <optional>
#include <utility>
#include <unordered_set>

#include "file_scan.hpp"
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

// A video found by the walk; the last `name_size` bytes of `path` are its
// file name.
struct FoundVideo {
  std::string path;
  std::size_t name_size = 0;
  bool nfo_exists = false;
};

struct Walk {
  bool check_nfo = false;
  // Every folder entered so far: each is walked once per scan, where the walk
  // first reaches it, so neither a cycle of links nor folders linking to each
  // other can make the walk repeat.
  std::unordered_set<FolderId, FolderIdHash> entered;
  std::vector<FoundVideo> videos;
};

bool holds_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// The file name with its extension replaced by "nfo".
std::string nfo_name(std::string_view name) {
  auto ext = path_extension(name);
  std::string out(name.substr(0, ext ? name.size() - ext->size() : name.size()));
  if (!ext) out += '.';
  out += "nfo";
  return out;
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
  std::vector<FoundVideo> videos;
  std::deque<std::string> replaced;  // paths that are not valid UTF-8, as text
  std::array<std::string, EDITION_TAGS.size()> edition_details;
  std::deque<std::string> duplicate_details;
};

struct Item {
  std::string path;  // the folder path joined with the entry name
  std::size_t name_size = 0;
  bool folder = false;  // else a video
  bool nfo_exists = false;

  std::string_view name() const { return std::string_view(path).substr(path.size() - name_size); }
};

// Lists one folder and classifies its entries while its descriptor is open;
// the descriptor is closed before anything below is walked, so a deep tree
// holds only one at a time.
void walk(const std::string& folder, Walk& w) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    close(fd);
    return;
  }
  // Reached again through a link: walked already, or being walked above.
  if (!w.entered.insert(FolderId{st.st_dev, st.st_ino}).second) {
    close(fd);
    return;
  }
  // Without search permission no entry's metadata can be read, so the
  // folder gives nothing, as if each entry had been asked for.
  if (faccessat(fd, ".", X_OK, AT_EACCESS) != 0) {
    close(fd);
    return;
  }
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  std::vector<Item> items;
  std::vector<std::string> listed_nfo;  // entries named *.nfo that exist
  // Ends at the end of the listing or at a read error; what was read stays.
  bool listing_complete = true;
  for (;;) {
    errno = 0;
    const dirent* e = readdir(dir);
    if (!e) {
      listing_complete = errno == 0;
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    if (type == DT_LNK || type == DT_UNKNOWN) {
      struct stat target {};
      if (fstatat(fd, e->d_name, &target, 0) != 0) continue;
      type = S_ISDIR(target.st_mode) ? DT_DIR : S_ISREG(target.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      items.push_back({join_path(folder, name), name.size(), true});
    } else if (type == DT_REG && video_extension_of(name)) {
      items.push_back({join_path(folder, name), name.size(), false});
    }
    if (w.check_nfo && ends_with_nfo(name)) listed_nfo.emplace_back(name);
  }
  if (w.check_nfo) {
    std::sort(listed_nfo.begin(), listed_nfo.end());
    // A name not listed is asked of the file system unless its lookup is
    // known to be byte-exact: a case-insensitive folder finds "heat.NFO"
    // for "Heat.nfo".
    const bool listing_decides = listing_complete && lookup_is_exact(fd);
    for (Item& item : items) {
      if (item.folder) continue;
      std::string nfo = nfo_name(item.name());
      struct stat target {};
      item.nfo_exists = std::binary_search(listed_nfo.begin(), listed_nfo.end(), nfo) ||
                        (!listing_decides && fstatat(fd, nfo.c_str(), &target, 0) == 0);
    }
  }
  closedir(dir);

  for (Item& item : items) {
    if (item.folder) {
      walk(item.path, w);
    } else {
      w.videos.push_back({std::move(item.path), item.name_size, item.nfo_exists});
    }
  }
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

// Steps 3 to 5 of the key: lower case, words of at least two bytes, single
// spaces between them.
std::string join_long_words(std::string_view text) {
  std::string lower = to_lower(text);
  std::string key;
  for (std::string_view word : split_white_space(lower)) {
    if (word.size() < 2) continue;
    if (!key.empty()) key += ' ';
    key += word;
  }
  return key;
}

std::string blank_separators(std::string_view stem) {
  std::string text(stem);
  for (char& c : text) {
    if (c == '.' || c == '_' || c == '-') c = ' ';
  }
  return text;
}

std::string edition_detail(std::string_view tag) {
  return "Edition tag detected: \"" + std::string(tag) + "\" \u2014 consider folder-based edition layout";
}

}  // namespace

void collect_video_files(const std::string& folder, std::vector<std::string>& files) {
  if (holds_nul(folder)) return;
  Walk w;
  walk(folder, w);
  for (auto& video : w.videos) files.push_back(std::move(video.path));
}

std::string duplicate_key(std::string_view stem) {
  std::string text = blank_separators(stem);
  if (auto cut = year_cut(text)) text.erase(cut->first, cut->second - cut->first);
  return join_long_words(text);
}

bool compare_issues(const HealthIssue& a, const HealthIssue& b) {
  if (int c = a.path.compare(b.path); c != 0) return c < 0;
  return a.kind.compare(b.kind) < 0;
}

bool same_issue(const HealthIssue& a, const HealthIssue& b) { return a.path == b.path && a.kind == b.kind; }

Result<CollectionHealth> scan_health(const std::string& path) {
  struct stat st {};
  if (holds_nul(path) || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return fail("Not a directory: " + path);
  }
  auto storage = std::make_shared<HealthTexts>();
  Walk w;
  w.check_nfo = true;
  walk(path, w);
  const std::vector<FoundVideo>& videos = storage->videos = std::move(w.videos);
  const std::size_t count = videos.size();
  auto file_name = [&](std::size_t i) {
    return std::string_view(videos[i].path).substr(videos[i].path.size() - videos[i].name_size);
  };

  std::deque<std::string>& replaced = storage->replaced;
  std::vector<std::string_view> texts(count);
  for (std::size_t i = 0; i < count; ++i) {
    texts[i] = is_valid_utf8(videos[i].path) ? std::string_view(videos[i].path)
                                             : std::string_view(replaced.emplace_back(lossy_utf8(videos[i].path)));
  }
  std::vector<std::string> keys(count);
  auto& edition_details = storage->edition_details;
  for (std::size_t t = 0; t < EDITION_TAGS.size(); ++t) edition_details[t] = edition_detail(EDITION_TAGS[t]);
  std::deque<std::string>& duplicate_details = storage->duplicate_details;

  CollectionHealth health;
  health.storage = storage;
  health.total_files = count;
  health.issues.reserve(3 * count);  // at most one of each kind per video
  // Videos of one key form a chain in walk order; groups in order of first appearance.
  struct Group {
    std::size_t first, last, size;
  };
  std::vector<Group> groups;
  std::vector<std::size_t> next(count, SIZE_MAX);
  // Open addressing on the keys' hashes: a lookup reads one array, not a
  // chain of nodes.
  struct Slot {
    std::size_t hash = 0;
    std::size_t group = SIZE_MAX;
  };
  const std::size_t mask = std::bit_ceil(2 * count + 2) - 1;
  std::vector<Slot> group_of(mask + 1);

  for (std::size_t i = 0; i < count; ++i) {
    auto raw_stem = path_stem(file_name(i));
    std::string_view stem = raw_stem && is_valid_utf8(*raw_stem) ? *raw_stem : std::string_view{};
    if (!videos[i].nfo_exists) health.issues.push_back({MISSING_NFO, texts[i], NO_NFO_DETAIL});
    std::string lower = to_lower(stem);
    for (std::size_t t = 0; t < EDITION_TAGS.size(); ++t) {
      if (lower.find(EDITION_TAGS[t]) != std::string::npos) {
        health.issues.push_back({EDITION_TAG, texts[i], edition_details[t]});
        break;
      }
    }
    keys[i] = duplicate_key(stem);
    const std::size_t hash = std::hash<std::string_view>{}(keys[i]);
    std::size_t at = hash & mask;
    while (group_of[at].group != SIZE_MAX &&
           !(group_of[at].hash == hash && keys[groups[group_of[at].group].first] == keys[i])) {
      at = (at + 1) & mask;
    }
    if (group_of[at].group == SIZE_MAX) {
      group_of[at] = {hash, groups.size()};
      groups.push_back({i, i, 1});
    } else {
      Group& g = groups[group_of[at].group];
      next[g.last] = i;
      g.last = i;
      ++g.size;
    }
  }

  for (const Group& g : groups) {
    if (g.size < 2) continue;
    std::string detail = "Suspected duplicate of \"" + keys[g.first] + "\": ";
    for (std::size_t i = g.first; i != SIZE_MAX; i = next[i]) {
      if (i != g.first) detail += ", ";
      detail += lossy_utf8(file_name(i));
    }
    const std::string& shared = duplicate_details.emplace_back(std::move(detail));
    for (std::size_t i = g.first; i != SIZE_MAX; i = next[i]) {
      health.issues.push_back({SUSPECTED_DUPLICATE, texts[i], shared});
    }
  }

  std::stable_sort(health.issues.begin(), health.issues.end(), compare_issues);
  health.issues.erase(std::unique(health.issues.begin(), health.issues.end(), same_issue), health.issues.end());
  return health;
}

}  // namespace zvn
