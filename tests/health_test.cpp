/*
 * Tests the health scan: the scan_health command and the video walk under it. The command must
 * reject anything but a folder, report missing NFO files, edition tags and suspected duplicates,
 * and return its findings sorted with repeats removed. The walk goes depth first, follows links,
 * and enters each folder only once. Directory listing order is not sorted, so listing and
 * walk_by_listing rebuild the expected walk from the system's own order instead of hard-coding it.
 * duplicate_key is checked against its pattern form, both on fixed cases and on generated stems.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "health.hpp"
#include "support/pattern_forms.hpp"
#include "support/stem_corpus.hpp"
#include "support/video_walk.hpp"
#include "test_support.hpp"

namespace zvn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Each issue as "kind|path below root|detail".
std::vector<std::string> issue_lines(const Json& report, const std::string& root) {
  std::vector<std::string> out;
  for (const auto& issue : report.at("issues")) {
    std::string path = issue.at("path").get<std::string>();
    // Only paths under the root are shortened: with root "/tmp/d", "/tmp/d/a/x.mkv" becomes
    // "a/x.mkv". Any other path is kept whole.
    if (path.rfind(root + "/", 0) == 0) path = path.substr(root.size() + 1);
    out.push_back(issue.at("kind").get<std::string>() + "|" + path + "|" + issue.at("detail").get<std::string>());
  }
  return out;
}

Json scan(const TempDir& dir, const std::string& path) {
  // Uses EXPECT rather than ASSERT because the helper returns a value. On failure it returns an
  // empty Json, and the caller's own checks then fail on it.
  auto out = test::call_command_value("scan_health", Json{{"path", path}}, test::test_app(dir));
  EXPECT_TRUE(out.answered);
  EXPECT_TRUE(out.ok) << out.text;
  return out.ok ? out.json() : Json();
}

// The names of a folder's entries in the order the system lists them.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

// The walk the scan should make, by the system's listing order: depth first,
// links followed, each folder (device and inode) entered once, where first
// reached; files named in `videos` are collected.
std::vector<std::string> walk_by_listing(const std::string& root, const std::vector<std::string>& videos) {
  std::vector<std::string> out;
  std::vector<std::pair<dev_t, ino_t>> entered;
  // The lambda takes itself as a parameter so that it can recurse, since a lambda cannot name
  // itself.
  auto visit = [&](auto&& self, const std::string& folder) -> void {
    struct stat st {};
    // stat follows links, so a folder and a link to it share one device and inode pair. A broken
    // or unreadable path is skipped.
    if (stat(folder.c_str(), &st) != 0) return;
    // The check comes before listing, so a second path to a folder already entered adds nothing.
    if (std::find(entered.begin(), entered.end(), std::pair{st.st_dev, st.st_ino}) != entered.end()) return;
    entered.emplace_back(st.st_dev, st.st_ino);
    for (const auto& name : listing(folder)) {
      std::string path = folder + "/" + name;
      // is_directory also follows links, so a link to a folder is walked as a folder. Any other
      // entry is collected only when its exact name is in `videos`.
      if (fs::is_directory(path)) {
        self(self, path);
      } else if (std::find(videos.begin(), videos.end(), name) != videos.end()) {
        out.push_back(path);
      }
    }
  };
  visit(visit, root);
  return out;
}

const std::string NO_NFO = "No NFO file found alongside this video";

TEST(HealthScan, RejectsWhatIsNotAFolder) {
  TempDir dir;
  auto file = dir.write("Heat.mkv").string();
  fs::create_symlink(file, dir.path() / "link.mkv");
  fs::create_symlink(dir.path() / "gone", dir.path() / "broken");
  // Covers a plain file, a link to a file, a missing path, a broken link, an empty string and a
  // path with an embedded NUL. Each error echoes the path unchanged.
  for (const std::string& path : {file, (dir.path() / "link.mkv").string(), (dir.path() / "missing").string(),
                                  (dir.path() / "broken").string(), std::string(), dir.str() + std::string(1, '\0')}) {
    SCOPED_TRACE(path);
    auto out = test::call_command_value("scan_health", Json{{"path", path}}, test::test_app(dir));
    ASSERT_TRUE(out.answered);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.text, "Not a directory: " + path);
  }
}

TEST(HealthScan, EmptyFolderAndLinkToFolder) {
  TempDir dir;
  fs::create_directory(dir.path() / "empty");
  fs::create_directory_symlink(dir.path() / "empty", dir.path() / "via-link");
  // The command's whole answer is compared as text, so the trailing slash, the link and the key
  // order all have to give the same output.
  for (const char* name : {"empty", "via-link", "empty/"}) {
    SCOPED_TRACE(name);
    auto out = test::call_command_value("scan_health", Json{{"path", dir.str() + "/" + name}}, test::test_app(dir));
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.text, R"({"total_files":0,"issues":[]})");
  }
}

TEST(HealthScan, NfoBesideTheVideo) {
  struct Case {
    const char* name;
    std::vector<const char*> files;
    std::vector<std::pair<const char*, const char*>> links;  // link -> target
    bool missing;
  } cases[] = {
      {"exact name", {"Heat.mkv", "Heat.nfo"}, {}, false},
      {"other case", {"Heat.mkv", "heat.NFO"}, {}, true},
      {"other folder", {"Heat.mkv", "sub/Heat.nfo"}, {}, true},
      {"only the last extension is replaced", {"Heat.1995.mkv", "Heat.nfo"}, {}, true},
      {"dotted stem", {"Heat.1995.mkv", "Heat.1995.nfo"}, {}, false},
      {"hidden video", {".hidden.mkv", ".hidden.nfo"}, {}, false},
      {"a folder of that name exists", {"Heat.mkv", "Heat.nfo/x"}, {}, false},
      {"link to a file", {"Heat.mkv", "meta/real"}, {{"Heat.nfo", "meta/real"}}, false},
      {"broken link", {"Heat.mkv"}, {{"Heat.nfo", "gone"}}, true},
  };
  // Each case gets a fresh TempDir so that one case's files cannot satisfy the next. Only the .mkv
  // is counted, which makes total_files 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const char* f : c.files) dir.write(f);
    for (const auto& [link, target] : c.links) fs::create_symlink(target, dir.path() / link);
    Json report = scan(dir, dir.str());
    EXPECT_EQ(report["total_files"], 1);
    auto lines = issue_lines(report, dir.str());
    bool reported = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.starts_with("missing_nfo|");
    });
    EXPECT_EQ(reported, c.missing);
  }
}

TEST(HealthScan, EditionTagFirstInTableOrder) {
  struct Case {
    const char* file;
    const char* tag;  // nullptr: none
  } cases[] = {
      {"Movie HDR10.mkv", "hdr"},
      {"Movie DVD.mkv", "dv"},
      {"Alien Directors Cut.mkv", "director"},
      {"Film.2160p.UHD.mkv", "uhd"},  // table order, not position in the name
      {"Adventureland.mkv", "dv"},    // no word boundaries
      {"REMASTERED.avi", "remastered"},
      {"Heat.mkv", nullptr},
      {"4K/Heat.mkv", nullptr},  // only the stem counts
  };
  // At most one edition_tag finding per file is expected, carrying the tag named in the case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    dir.write(c.file);
    auto lines = issue_lines(scan(dir, dir.str()), dir.str());
    std::vector<std::string> tags;
    for (const auto& l : lines) {
      if (l.starts_with("edition_tag|")) tags.push_back(l);
    }
    if (!c.tag) {
      EXPECT_TRUE(tags.empty());
    } else {
      ASSERT_EQ(tags.size(), 1u);
      EXPECT_EQ(tags[0], std::string("edition_tag|") + c.file + "|Edition tag detected: \"" + c.tag +
                             "\" \xE2\x80\x94 consider folder-based edition layout");
    }
  }
}

TEST(HealthScan, DuplicateKey) {
  struct Case {
    const char* stem;
    const char* key;
  } cases[] = {
      {"Alien.1979", "alien"},
      {"Alien (1979) Directors Cut", "alien"},
      {"Alien 3", "alien"},
      {"Blade Runner 2049", "blade runner"},
      {"Blade_Runner-Final.Cut", "blade runner final cut"},
      {"The.Matrix.[1999].1080p", "the matrix"},
      {"1999", ""},
      {"A B", ""},
      {"", ""},
      {"Movie12019 Extra", "movie1"},          // digits inside a longer number count
      {"Film 19\u0664\u0665 Cut", "film"},     // any Unicode decimal digit
      {"\u00C9T\u00C9  \u00C0 Paris 2003", "\u00E9t\u00E9 \u00E0 paris"},  // "à" has two bytes
      {"Se7en 1995", "se7en"},
      {"Room.19B.2001", "room 19b"},                   // a later year after a failed one
      {"Film\u3000\u2003(1999) x", "film"},            // Unicode blanks before the bracket
  };
  // Both implementations must give the same key for each stem.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    EXPECT_EQ(duplicate_key(c.stem), c.key);
    EXPECT_EQ(duplicate_key_by_pattern(c.stem), c.key);
  }
}

TEST(HealthScan, DuplicateKeyAgreesWithPatternForm) {
  auto compare = [](const std::string& stem) {
    // An ASSERT inside the lambda only returns from the lambda, so the loop goes on after a
    // failure.
    ASSERT_EQ(duplicate_key(stem), duplicate_key_by_pattern(stem)) << "stem: " << stem;
  };
  for (const auto& stem : corpus::realistic_stems(5000)) compare(stem);
  // The fixed seed 11 makes a failing random stem show up again on the next run.
  corpus::Rng rng(11);
  for (int i = 0; i < 20000; ++i) compare(corpus::random_stem(rng));
  for (const char* stem : {"a\n 1999 b\nc 2000", "x (\n[2001", "\n\n19\u0665\u0665\n", "1919 2020", "((1999"}) {
    compare(stem);
  }
}

TEST(HealthScan, DuplicatesInWalkOrderWithAllFindingsSorted) {
  TempDir dir;
  dir.write("a/Alien.1979.mkv");
  dir.write("a/Alien.1979.nfo");
  dir.write("b/Alien (1979) Directors Cut.mkv");
  dir.write("c/1999.mp4");
  dir.write("c/2001.mp4");
  dir.write("c/Heat.mkv");
  dir.write("c/notes.txt");
  dir.write("c/Heat.nfo");

  // The detail text lists the duplicates in walk order, which depends on whether the system lists
  // a before b. The issues themselves are sorted regardless.
  auto order = listing(dir.path());
  bool a_first = std::find(order.begin(), order.end(), "a") < std::find(order.begin(), order.end(), "b");
  std::string alien = a_first ? "Alien.1979.mkv, Alien (1979) Directors Cut.mkv"
                              : "Alien (1979) Directors Cut.mkv, Alien.1979.mkv";
  auto c_order = listing(dir.path() / "c");
  bool y1999_first =
      std::find(c_order.begin(), c_order.end(), "1999.mp4") < std::find(c_order.begin(), c_order.end(), "2001.mp4");
  std::string years = y1999_first ? "1999.mp4, 2001.mp4" : "2001.mp4, 1999.mp4";

  Json report = scan(dir, dir.str());
  // Five videos: three .mkv and two .mp4. notes.txt and the .nfo files are not counted. c/Heat.mkv
  // has its NFO and no tag, so it gives no finding. 1999 and 2001 both key to "" and so count as
  // duplicates of each other.
  EXPECT_EQ(report["total_files"], 5);
  std::vector<std::string> expected = {
      "suspected_duplicate|a/Alien.1979.mkv|Suspected duplicate of \"alien\": " + alien,
      "edition_tag|b/Alien (1979) Directors Cut.mkv|Edition tag detected: \"director\" \xE2\x80\x94 consider "
      "folder-based edition layout",
      "missing_nfo|b/Alien (1979) Directors Cut.mkv|" + NO_NFO,
      "suspected_duplicate|b/Alien (1979) Directors Cut.mkv|Suspected duplicate of \"alien\": " + alien,
      "missing_nfo|c/1999.mp4|" + NO_NFO,
      "suspected_duplicate|c/1999.mp4|Suspected duplicate of \"\": " + years,
      "missing_nfo|c/2001.mp4|" + NO_NFO,
      "suspected_duplicate|c/2001.mp4|Suspected duplicate of \"\": " + years,
  };
  EXPECT_EQ(issue_lines(report, dir.str()), expected);
  // Keys in the declared order.
  ASSERT_FALSE(report["issues"].empty());
  // "detail" sorts before "kind", and "issues" before "total_files". These checks therefore fail
  // on any object that sorts its keys rather than keeping them in declared order.
  EXPECT_EQ(report["issues"][0].begin().key(), "kind");
  EXPECT_EQ(report.begin().key(), "total_files");
}

TEST(HealthScan, IssuesSortedAsBytesAndRepeatsRemoved) {
  TempDir dir;
  for (const char* f : {"Zulu.mkv", "alpha.mkv", "alpha beta.mkv", "\xC3\xA9mile.mkv", "x/\xFF.mkv", "x/\xFE.mkv"}) {
    dir.write(f);
  }
  Json report = scan(dir, dir.str());
  EXPECT_EQ(report["total_files"], 6);
  // The two undecodable names read the same as text; each finding stays once.
  std::string replaced = "x/\xEF\xBF\xBD.mkv";
  // The expected order is byte order. "Zulu" (0x5A) comes before "alpha" (0x61). "alpha beta"
  // comes before "alpha.mkv" because a space (0x20) sorts below a dot (0x2E). "x/" (0x78) comes
  // before the two-byte é (0xC3).
  std::vector<std::string> expected = {
      "missing_nfo|Zulu.mkv|" + NO_NFO,
      "missing_nfo|alpha beta.mkv|" + NO_NFO,
      "missing_nfo|alpha.mkv|" + NO_NFO,
      "missing_nfo|" + replaced + "|" + NO_NFO,
      "suspected_duplicate|" + replaced + "|Suspected duplicate of \"\": \xEF\xBF\xBD.mkv, \xEF\xBF\xBD.mkv",
      "missing_nfo|\xC3\xA9mile.mkv|" + NO_NFO,
  };
  EXPECT_EQ(issue_lines(report, dir.str()), expected);
}

TEST(HealthScan, WalkFindsVideosDepthFirstInListingOrder) {
  TempDir dir;
  // The cases mix upper-case extensions, a hidden folder, and names that are not videos: "noext",
  // "mkv", ".mkv", "Heat.", a folder, a broken link and a pipe all named like videos.
  for (const char* f : {"top.MKV", "readme.txt", ".hidden/in-hidden.mp4", "deep/er/x.m2ts", "deep/y.Webm",
                        "noext", "mkv", ".mkv", "Heat.", "deep/er/z.nfo"}) {
    dir.write(f);
  }
  fs::create_directory(dir.path() / "folder.mkv");
  fs::create_symlink(dir.path() / "top.MKV", dir.path() / "link.avi");
  fs::create_symlink(dir.path() / "gone.mkv", dir.path() / "broken.mkv");
  fs::create_directory_symlink(dir.path() / "deep" / "er", dir.path() / "alias");
  mkfifo((dir.path() / "pipe.mkv").c_str(), 0600);

  // What the walk should give, built from the system's own listing order.
  const std::vector<std::string> videos = {"top.MKV", "link.avi", "in-hidden.mp4", "x.m2ts", "y.Webm"};
  const std::vector<std::string> expected = walk_by_listing(dir.str(), videos);
  // x.m2ts once: deep/er and the alias are one folder, walked where first
  // reached; top.MKV a second time through the file link.
  ASSERT_EQ(expected.size(), 5u);

  std::vector<std::string> files;
  collect_video_files(dir.str(), files);
  EXPECT_EQ(files, expected);

  std::vector<std::string> missing_name;
  // A root that does not exist yields no files and does not stop the test.
  collect_video_files(dir.str() + "/nothing-here", missing_name);
  EXPECT_TRUE(missing_name.empty());
}

TEST(HealthScan, UnreadableFolderIsPassedOver) {
  TempDir dir;
  dir.write("open/a.mkv");
  dir.write("closed/b.mkv");
  dir.write("z.mkv");
  dir.write("listable/c.mkv");  // listed, but no entry's metadata can be read
  const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dir.path(), readable);
  fs::permissions(dir.path() / "open", readable);
  fs::permissions(dir.path() / "closed", fs::perms::none);
  fs::permissions(dir.path() / "listable", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Permissions do not stop root, so the walk runs in a child as "nobody".
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports its count through its exit status, and 100 marks a failed drop of
  // privileges. The expected 2 is a.mkv and z.mkv: "closed" cannot be listed, and "listable" has
  // read without execute permission.
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    std::vector<std::string> files;
    collect_video_files(dir.str(), files);
    _exit(static_cast<int>(files.size()));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

// The links form a cycle between x and y, links to "." and "..", and a link back to the root. The
// walk must still end, and each video must be counted once.
TEST(HealthScan, LinkCyclesEnd) {
  TempDir dir;
  dir.write("x/v1.mkv");
  dir.write("y/v2.mkv");
  fs::create_directory_symlink("../y", dir.path() / "x" / "to_y");
  fs::create_directory_symlink("../x", dir.path() / "y" / "to_x");
  fs::create_directory_symlink(".", dir.path() / "x" / "self");
  fs::create_directory_symlink("..", dir.path() / "y" / "up");
  fs::create_directory_symlink(dir.path(), dir.path() / "root");

  std::vector<std::string> files;
  collect_video_files(dir.str(), files);
  // Each folder is walked once, where the walk first reaches it: x or y
  // (whichever the root lists first) holds both videos.
  EXPECT_EQ(files, walk_by_listing(dir.str(), {"v1.mkv", "v2.mkv"}));
  EXPECT_EQ(files.size(), 2u);

  Json report = scan(dir, dir.str());
  EXPECT_EQ(report["total_files"], 2);
}

// Sibling folders that each link to all the others: without a walk-once
// rule every order of them is a path, and the walk grows factorially.
TEST(HealthScan, FoldersLinkingToEachOtherAreWalkedOnce) {
  TempDir dir;
  // With N = 6 there are 30 links between the sibling folders. The limit is measured as this
  // thread's CPU time.
  constexpr int N = 6;
  for (int i = 0; i < N; ++i) dir.write("f" + std::to_string(i) + "/Film " + std::to_string(i) + ".mkv");
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      if (i == j) continue;
      fs::create_directory_symlink("../f" + std::to_string(j),
                                   dir.path() / ("f" + std::to_string(i)) / ("to" + std::to_string(j)));
    }
  }
  const auto start = test::thread_cpu_time();
  Json report = scan(dir, dir.str());
  EXPECT_LT(test::thread_cpu_time() - start, std::chrono::seconds(5));
  EXPECT_EQ(report["total_files"], N);
  std::vector<std::string> names;
  // Only file names are compared, because which path reaches each video depends on the listing
  // order.
  for (const auto& issue : report["issues"]) names.push_back(fs::path(issue["path"].get<std::string>()).filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()) - names.begin(), N);  // each video under one path
}

}  // namespace
}  // namespace zvn
