// The page and its files come from the table embedded at build time, byte
// for byte, with their types; other paths are not found.
#include <map>

#include "gui/app_session.hpp"

namespace zvn::gui {
namespace {

namespace fs = std::filesystem;

using AssetsTest = AppTest;

// Async script for the driver: `arguments` is the path list, then the driver's callback. It
// fetches every path in parallel and turns each body into a binary string, one character per byte,
// so btoa can base64 it and any byte survives the JSON trip. If any fetch throws, the callback
// gets the error text instead of an array, which the is_array assertion below reports.
constexpr const char* FETCH_ALL = R"JS(
const [paths, done] = arguments;
Promise.all(paths.map(async (path) => {
  const response = await fetch(path);
  const bytes = new Uint8Array(await response.arrayBuffer());
  let binary = "";
  for (const b of bytes) binary += String.fromCharCode(b);
  return { path, status: response.status, type: response.headers.get("content-type"), body: btoa(binary) };
})).then(done, (e) => done(String(e)));
)JS";

// The expected set comes from the build's asset folder on disk, so each built file is checked
// without listing them here.
TEST_F(AssetsTest, EveryBuiltFileIsServedByteForByteAndOtherPathsAreNotFound) {
  static const std::map<std::string, std::string> TYPES = {
      {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
      {".svg", "image/svg+xml"}, {".png", "image/png"}};
  std::map<std::string, fs::path> files;
  // Keys are URL paths: "/" plus the path relative to the asset folder in generic form, so
  // <dir>/assets/app.js is keyed "/assets/app.js".
  for (const auto& entry : fs::recursive_directory_iterator(ZVN_ASSET_DIR)) {
    if (entry.is_regular_file()) files["/" + fs::relative(entry.path(), ZVN_ASSET_DIR).generic_string()] = entry;
  }
  ASSERT_TRUE(files.count("/index.html"));

  Json paths = Json::array();
  for (const auto& [path, file] : files) paths.push_back(path);
  // "/" must serve index.html. The last two paths must 404: one does not exist, and ".br" asks for
  // a compressed copy that is not in the table.
  paths.push_back("/");
  paths.push_back("/no/such/file.js");
  paths.push_back("/index.html.br");
  Json answers = driver().execute_async(FETCH_ALL, Json::array({paths}));
  ASSERT_TRUE(answers.is_array()) << answers;

  for (const auto& answer : answers) {
    std::string path = answer["path"];
    SCOPED_TRACE(path);
    if (path == "/no/such/file.js" || path == "/index.html.br") {
      EXPECT_EQ(answer["status"], 404);
      continue;
    }
    // For "/" the expected bytes come from index.html. Any other answered path is a key of
    // `files`.
    fs::path file = path == "/" ? files["/index.html"] : files[path];
    EXPECT_EQ(answer["status"], 200);
    EXPECT_EQ(base64_decode(answer["body"]), read_file(file));
    // Extensions missing from TYPES get no content-type check.
    auto type = TYPES.find(file.extension().string());
    if (type != TYPES.end()) {
      EXPECT_EQ(answer["type"], type->second);
    }
  }

  // The module script that the page really ran came from the same table.
  Json scripts = driver().execute("return [...document.scripts].map((s) => s.src);");
  ASSERT_FALSE(scripts.empty());
  // rfind(prefix, 0) == 0 is a starts-with test: each script's src must come from the app's own
  // scheme.
  for (const auto& src : scripts) EXPECT_EQ(src.get<std::string>().rfind("zorvane://localhost/assets/", 0), 0u);
}

}  // namespace
}  // namespace zvn::gui
