#include "platform/crash_scrub.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "test_support.hpp"

namespace zvn {
namespace {

// Expected is the whole scrubbed output, so the text around each replacement is checked as well as
// the replacement itself.
struct Case {
  std::string name, text, expected;
};

void expect_scrubbed(const std::vector<Case>& cases, const crash::ScrubRules& rules) {
  for (const auto& c : cases) {
    // The trace carries the input as well as the name, so a failure shows which text went wrong.
    SCOPED_TRACE(c.name + ": " + c.text);
    EXPECT_EQ(crash::scrub_text(c.text, rules), c.expected);
  }
}

// The secrets include a full URL and a phrase with a non-ASCII letter, so the encoded-form tests
// cover both. The extensions let a bare file name with blanks be taken as a path, for example a
// title with a year in brackets followed by ".mkv".
crash::ScrubRules app_rules() {
  crash::ScrubRules rules;
  rules.secrets = {{"k3y+SECRET/42", "<tmdb-api-key>"},
                   {"tok-secret-42", "<media-server-token>"},
                   {"http://10.0.0.5:32400", "<media-server-url>"},
                   {"my clé", "<key>"}};
  // Home ends in "/" here, while stored_rules gives it without one, so both forms are exercised.
  rules.home = "/home/ann/";
  rules.file_name_extensions = {"mkv", "mp4", "avi", "nfo"};
  return rules;
}

TEST(CrashScrub, ReplacesSecretsAndPathsUnderHome) {
  crash::ScrubRules rules;
  // The empty secret must be ignored, which the "plain text" row shows. "tok" is a prefix of
  // "tok-long", and the expected output has "<long>" rather than "<short>-long", so the longer
  // secret is replaced whole.
  rules.secrets = {{"abc123", "<key>"}, {"", "<empty>"}, {"tok", "<short>"}, {"tok-long", "<long>"}};
  rules.home = "/home/ann/";
  expect_scrubbed(
      {
          {"secret everywhere", "bad key abc123 in ?api_key=abc123", "bad key <key> in ?api_key=<key>"},
          {"longer secret goes whole", "value tok-long and tok", "value <long> and <short>"},
          {"path with blanks runs to the end", "cannot read /home/ann/Movies/Heat (1995).mkv", "cannot read <path>"},
          {"quoted paths", "rename \"/home/ann/a b.mkv\" -> '/home/ann/c.mkv'", "rename \"<path>\" -> '<path>'"},
          {"home itself", "HOME=/home/ann", "HOME=<path>"},
          {"home itself before other text", "no access to /home/ann: denied", "no access to <path>: denied"},
          {"home itself in brackets", "failed [/home/ann]", "failed [<path>]"},
          {"file URI", "file:///home/ann/x.mkv", "file://<path>"},
          {"tilde path", "see ~/notes.txt", "see <path>"},
          {"other folders are paths too", "/home/anna/x and /srv/home/ann/x /home/ann.old /home/anné",
           "<path> and <path> <path> <path>"},
          {"no secret, no path", "plain text", "plain text"},
      },
      rules);
}

TEST(CrashScrub, SecretsGoInEveryWrittenForm) {
  const auto rules = app_rules();
  expect_scrubbed(
      {
          {"as written", "key k3y+SECRET/42.", "key <tmdb-api-key>."},
          {"percent-encoded, upper-case hex", "api_key=k3y%2BSECRET%2F42&x=1", "api_key=<tmdb-api-key>&x=1"},
          {"percent-encoded, lower-case hex", "k3y%2bSECRET%2f42", "<tmdb-api-key>"},
          {"only some characters encoded", "k3y+SECRET%2F42 and k3y%2BSECRET/42", "<tmdb-api-key> and <tmdb-api-key>"},
          {"every character encoded", "%6B%33%79%2B%53%45%43%52%45%54%2F%34%32", "<tmdb-api-key>"},
          {"JSON-escaped slash", "{\"key\":\"k3y+SECRET\\/42\"}", "{\"key\":\"<tmdb-api-key>\"}"},
          {"JSON-escaped twice", "k3y+SECRET\\\\/42", "<tmdb-api-key>"},
          {"JSON \\u escapes", "k3y\\u002bSECRET\\u002F42", "<tmdb-api-key>"},
          {"blank as plus", "q=my+cl%C3%A9", "q=<key>"},
          {"beyond ASCII, percent-encoded", "my%20cl%c3%a9", "<key>"},
          {"beyond ASCII, JSON-escaped", "my cl\\u00e9", "<key>"},
          {"media-server URL encoded", "u=http%3A%2F%2F10.0.0.5%3A32400%2Flibrary", "u=<media-server-url>%2Flibrary"},
          {"media-server URL JSON-escaped", "\"http:\\/\\/10.0.0.5:32400\\/library\"", "\"<media-server-url>\\/library\""},
          {"token in a header text", "X-Plex-Token: tok%2Dsecret%2D42", "X-Plex-Token: <media-server-token>"},
          {"home folder JSON-escaped", "open \\/home\\/ann\\/Heat (1995).mkv", "open <path>"},
          {"home folder percent-encoded", "open %2Fhome%2Fann%2FHeat%20%281995%29.mkv now", "open <path> now"},
          {"home folder, lower-case hex", "open %2fhome%2fann%2fx done", "open <path> done"},
      },
      rules);
  // A shorter secret is not looked for inside the placeholder of a longer one.
  auto with_short = rules;
  // "ken" occurs inside "<media-server-token>". The expected text shows that secrets are looked
  // for only in the original text, never inside placeholders already put in.
  with_short.secrets.push_back({"ken", "<k>"});
  EXPECT_EQ(crash::scrub_text("tok-secret-42 ken", with_short), "<media-server-token> <k>");
}

TEST(CrashScrub, PathLikeTextGoesAndTheTextAroundItStays) {
  const auto rules = app_rules();
  // The expected outputs show that a path can start at "/", "./" or "../", at a folder name
  // followed by "/", or at a name ending in a listed extension. It runs across blanks and brackets
  // until a ": " before error text, a closing quote, a tab or newline, or following prose. The
  // last five rows must come back unchanged: slashes between words or numbers, a source name with
  // a line number, and C++ signatures.
  expect_scrubbed(
      {
          {"outside home, blanks and year", "Failed to rename /media/nas/Private Film (2001).mkv: File exists",
           "Failed to rename <path>: File exists"},
          {"relative with a folder", "Failed to rename movies/Private Film (2001).mkv: File exists",
           "Failed to rename <path>: File exists"},
          {"a file name alone", "Failed to rename Private Film (2001).mkv: File exists",
           "Failed to rename <path>: File exists"},
          {"prose before a file name stays", "TMDB refused Heat (1995).mkv", "TMDB refused <path>"},
          {"file name after a colon", "Error: Heat (1995).mkv", "Error: <path>"},
          {"title with commas", "The Good, the Bad and the Ugly (1966).mkv exists", "<path> exists"},
          {"colon inside a title", "/m/Star Trek: The Motion Picture (1979).mkv: exists", "<path>: exists"},
          {"two paths", "Failed to rename /a/x.mkv to /b/y.mkv", "Failed to rename <path> to <path>"},
          {"absolute then relative", "Failed to rename /a/x.mkv to b/y.mkv", "Failed to rename <path> to <path>"},
          {"folder with blanks, no extension", "/media/nas/Old Film (1990): No such file or directory",
           "<path>: No such file or directory"},
          {"folder with blanks, prose after", "Could not move /media/nas/Old Film (1990) to archive",
           "Could not move <path> to archive"},
          {"folders with blanks", "/media/nas/Private Film (2001)/extras failed", "<path> failed"},
          {"error text after a folder", "read /x/y: Input/output error", "read <path>: Input/output error"},
          {"prose after a folder", "cannot open /tmp/cache: Permission denied", "cannot open <path>: Permission denied"},
          {"apostrophe in a quoted path", "'/media/Schindler's List (1993).mkv' missing", "'<path>' missing"},
          {"quoted file name in a sentence", "\"Failed to rename Private Film (2001).mkv\"", "\"Failed to rename <path>\""},
          {"beyond ASCII", "/media/nas/Amélie (2001).mkv gone", "<path> gone"},
          {"relative forms", "relative ./x and ../y/z, movies/Heat.mkv, a/b/c", "relative <path> and <path>, <path>, <path>"},
          {"tab and newline end a path", "a\t/media/x.mkv\tb\n/media/y c", "a\t<path>\tb\n<path> c"},
          {"paths in JSON text", "{\"file\":\"\\/media\\/nas\\/Private Film (2001).mkv\",\"n\":1}",
           "{\"file\":\"<path>\",\"n\":1}"},
          {"paths in JSON text escaped twice", "{\\\"file\\\":\\\"\\/media\\/x.mkv\\\"}", "{\\\"file\\\":\\\"<path>\\\"}"},
          {"percent-encoded path", "path=%2Fmedia%2Fnas%2FPrivate%20Film%20%282001%29.mkv&n=1", "path=<path>&n=1"},
          {"ordinary prose", "scan 5 files in 200ms, 3 errors; and/or TCP/IP 12/05/2026 3/4 a / b",
           "scan 5 files in 200ms, 3 errors; and/or TCP/IP 12/05/2026 3/4 a / b"},
          {"a source name is no file name", "index-abc.js:12 failed in App.tsx", "index-abc.js:12 failed in App.tsx"},
          {"code", "zvn::operator/(std::basic_string<char, std::char_traits<char> >) in libstdc++.so.6",
           "zvn::operator/(std::basic_string<char, std::char_traits<char> >) in libstdc++.so.6"},
      },
      rules);
}

// In component stacks the ":line" or ":line:column" after a file stays, so frames remain readable.
// Frames served over http or the app's own scheme are kept whole.
TEST(CrashScrub, ComponentStacksKeepTheirFrames) {
  const auto rules = app_rules();
  expect_scrubbed(
      {
          {"path under home", "\n    at Comp (/home/ann/src/App.tsx:1)\n    at App (/home/ann/src/main.tsx:5:12)",
           "\n    at Comp (<path>:1)\n    at App (<path>:5:12)"},
          {"path without extension", "at Comp (/srv/app/src/entry:1)", "at Comp (<path>:1)"},
          {"relative path", "at Comp (src/App.tsx:1)", "at Comp (<path>:1)"},
          {"relative path with blanks", "at Card (movies/Private Film (2001).mkv:2)", "at Card (<path>:2)"},
          {"served page", "at Comp (http://localhost:5173/src/App.tsx:1:20)\n    at div",
           "at Comp (http://localhost:5173/src/App.tsx:1:20)\n    at div"},
          {"bundled page", "at ErrorBoundary (zorvane://localhost/assets/index-D3x.js:40:12)",
           "at ErrorBoundary (zorvane://localhost/assets/index-D3x.js:40:12)"},
      },
      rules);
}

TEST(CrashScrub, WebAddressesKeepTheirHostAndRoute) {
  const auto rules = app_rules();
  // Web addresses keep their scheme, host and route, and mostly only query values are scrubbed.
  // Any parameter named like a key or token gets the matching placeholder even when its value is
  // not a stored secret, and values that decode to paths become "<path>". A home path inside the
  // route is still cut out.
  expect_scrubbed(
      {
          {"stored key, encoded", "GET https://api.themoviedb.org/3/movie/550?api_key=k3y%2BSECRET%2F42&language=en-US failed",
           "GET https://api.themoviedb.org/3/movie/550?api_key=<tmdb-api-key>&language=en-US failed"},
          {"any key", "https://api.themoviedb.org/3/search/movie?query=Heat&API_KEY=0123abcd",
           "https://api.themoviedb.org/3/search/movie?query=Heat&API_KEY=<tmdb-api-key>"},
          {"any token", "http://nas:8096/Items?X-Emby-Token=abc#top", "http://nas:8096/Items?X-Emby-Token=<media-server-token>#top"},
          {"path values", "http://host/x?file=%2Fmedia%2Fx.mkv&name=movies%2FHeat.mkv&n=2",
           "http://host/x?file=<path>&name=<path>&n=2"},
          {"home folder in the route", "http://host/home/ann/Movies/x.mkv?n=1", "http://host<path>?n=1"},
          {"JSON-escaped address", "\"https:\\/\\/api.themoviedb.org\\/3?api_key=abc\"",
           "\"https:\\/\\/api.themoviedb.org\\/3?api_key=<tmdb-api-key>\""},
          {"stored media-server address", "token=tok-secret-42 at http://10.0.0.5:32400/library",
           "token=<media-server-token> at <media-server-url>/library"},
          {"file address with blanks", "file:///media/My Films/x.mkv: gone", "file://<path>: gone"},
      },
      rules);
}

// The stored settings as diagnostics hand them on: the key, and the media
// server's address without its closing "/".
crash::ScrubRules stored_rules() {
  crash::ScrubRules rules;
  // Here the media server secret is a URL with a route and a mixed-case host. The tests below find
  // it with the scheme and host in other letter cases, and when it is percent-encoded.
  rules.secrets = {{"k3y+SECRET/42", "<tmdb-api-key>"}, {"http://NAS.Local:32400/secretpath", "<media-server-url>"}};
  rules.home = "/home/ann";
  rules.file_name_extensions = {"mkv", "mp4", "avi", "nfo"};
  return rules;
}

TEST(CrashScrub, NoPathOrSecretHidesBehindPunctuationAddressesOrEncodings) {
  // Each row hides a path or secret behind something that could end a scan early. These include a
  // file URI in a query or fragment, an arrow, a bar, other punctuation, percent-encoding two or
  // three deep, and $HOME. In an encoded file URI the scheme and two slashes stay encoded, and
  // only the part from the third slash on is replaced.
  expect_scrubbed(
      {
          {"file address in a query value", "http://x/?src=file:///media/nas/PrivateOne.mkv",
           "http://x/?src=file://<path>"},
          {"encoded file address in a query value", "http://x/?src=file%3A%2F%2F%2Fmedia%2Fnas%2FPrivate%20Two.mkv",
           "http://x/?src=file%3A%2F%2F<path>"},
          {"encoded file address in prose", "load file%3A%2F%2F%2Fmedia%2Fx.mkv failed", "load file%3A%2F%2F<path> failed"},
          {"file address in a fragment", "http://x/#file:///media/x", "http://x/#file://<path>"},
          {"path in a fragment", "at http://localhost:1420/#/media/nas/PrivateThree/x", "at http://localhost:1420/#<path>"},
          {"path alone in a query", "http://x/?/media/nas/y&n=1", "http://x/?<path>&n=1"},
          {"address in an encoded query value keeps its route",
           "http://x/?next=https%3A%2F%2Fapi.themoviedb.org%2F3%2Fmovie%3Fapi_key%3Dabc",
           "http://x/?next=https%3A%2F%2Fapi.themoviedb.org%2F3%2Fmovie%3Fapi_key%3D<tmdb-api-key>"},
          {"path after an arrow", "renamed /media/nas/Old.mkv->/media/nas/PrivateFour/x.mkv", "renamed <path>-><path>"},
          {"folder before an arrow", "moved /media/nas/old->/media/nas/new", "moved <path>-><path>"},
          {"path after a bar", "x|/media/nas/PrivateFive/y.mkv", "x|<path>"},
          {"path after other punctuation", "x=>/media/a, #/media/b and !/media/c.mkv", "x=><path>, #<path> and !<path>"},
          {"video name goes whole, blanks and all", "Error: /media/nas/the private six.mkv", "Error: <path>"},
          {"nfo name goes whole", "wrote /media/nas/my film/the movie info.nfo", "wrote <path>"},
          {"media server host in another letter case", "GET http://nas.local:32400/secretpath/library failed",
           "GET <media-server-url>/library failed"},
          {"media server scheme and host in capitals", "HTTP://NAS.LOCAL:32400/secretpath?x=1",
           "<media-server-url>?x=1"},
          {"media server host encoded in another case", "u=http%3A%2F%2Fnas.local%3A32400%2Fsecretpath",
           "u=<media-server-url>"},
          {"key percent-encoded twice", "key=k3y%252BSECRET%252F42", "key=<tmdb-api-key>"},
          {"key percent-encoded three times", "key=k3y%25252BSECRET%25252F42", "key=<tmdb-api-key>"},
          {"path percent-encoded twice", "p=%252Fmedia%252Fnas%252FPrivate%2520Film.mkv&n=1", "p=<path>&n=1"},
          {"home variable", "$HOME/PrivateNine/film.mkv", "<path>"},
          {"home variable in braces", "cp ${HOME}/x/y.mkv z", "cp <path> z"},
      },
      stored_rules());
}

TEST(CrashScrub, ProseAndMarkupAroundTheNewPathStartsStay) {
  // This is the counterpart to the previous test: the new path starts must not fire on closing
  // tags, on "#/" or "#top" fragments, on protocol-relative addresses, on arrows between words, or
  // on percent signs that decode to nothing. A folder path with no file name after it still ends
  // before the colon and the prose.
  expect_scrubbed(
      {
          {"closing tags", "expected </div> before </span>", "expected </div> before </span>"},
          {"fragments that are no path", "http://localhost:1420/#/ and http://x/#top", "http://localhost:1420/#/ and http://x/#top"},
          {"protocol-relative address", "load //cdn.example.org/lib.js", "load //cdn.example.org/lib.js"},
          {"arrows and prose", "a->b, x => y", "a->b, x => y"},
          {"a percent sign that decodes to nothing", "100%25 done, %252", "100%25 done, %252"},
          {"no video name ahead keeps the prose", "cannot open /media/nas/dir: permission denied",
           "cannot open <path>: permission denied"},
          {"a quoted name ahead is no part", "cannot open /media/nas/dir, see 'x.mkv'", "cannot open <path>, see '<path>'"},
      },
      stored_rules());
}

TEST(CrashScrub, LongTextTakesLittleTime) {
  std::string text;
  // 10000 copies of the 6-character piece make 60000 characters that match nothing. The text must
  // come back unchanged.
  for (int i = 0; i < 10000; ++i) text += "a.1=A(";
  // Thread CPU time, not wall time, is measured, so other load on the machine matters less.
  auto t0 = test::thread_cpu_time();
  EXPECT_EQ(crash::scrub_text(text, app_rules()), text);
  EXPECT_LT(test::thread_cpu_time() - t0, std::chrono::seconds(2));
}

TEST(CrashScrub, LongTextsOfPathStartsAndEncodingsTakeLittleTime) {
  const std::vector<std::pair<std::string, std::string>> pieces = {
      {"encodings", "%2525"}, {"punctuation", ",/a b"}, {"words ahead", "x|/a b c d e f g h "},
      {"relative", "a/b c "}, {"addresses", "http://h/?a=file:///x#/y "}};
  // Each piece is repeated to at least 200000 characters and stresses one kind of path start or
  // encoding. Only the time is checked here, not the output.
  for (const auto& [name, piece] : pieces) {
    SCOPED_TRACE(name);
    std::string text;
    while (text.size() < 200000) text += piece;
    auto t0 = test::thread_cpu_time();
    (void)crash::scrub_text(text, stored_rules());
    EXPECT_LT(test::thread_cpu_time() - t0, std::chrono::seconds(2));
  }
}

}  // namespace
}  // namespace zvn
