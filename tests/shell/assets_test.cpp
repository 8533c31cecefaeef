// The asset table generated at build time and its lookup.
#include "shell/assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>

#include "test_support.hpp"

namespace zvn {
namespace {

namespace fs = std::filesystem;

std::string sha256_source(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  // Base64 needs four characters for every three input bytes, rounded up. A SHA-256 digest of 32
  // bytes gives 4 * ((32 + 2) / 3) = 44 characters, plus one byte for the terminator that
  // EVP_EncodeBlock writes.
  std::string b64(4 * ((length + 2) / 3) + 1, '\0');
  // EVP_EncodeBlock returns the count of characters it wrote without the terminator, so resizing
  // to that count drops the trailing NUL.
  b64.resize(static_cast<std::size_t>(
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(length))));
  // The quoted 'sha256-<base64>' form must match each entry of ASSET_SCRIPT_HASHES character for
  // character, quotes included.
  return "'sha256-" + b64 + "'";
}

TEST(EmbeddedAssets, TableHoldsEveryBuiltFileCompressedAndTheScriptHashes) {
  std::vector<std::string> paths;
  std::vector<std::string> hashes;
  // Every regular file under the built asset directory must have a table entry, and that entry
  // must decompress to exactly the bytes on disk.
  for (const auto& entry : fs::recursive_directory_iterator(ZVN_ASSET_DIR)) {
    if (!entry.is_regular_file()) continue;
    // Table paths are rooted at "/" and use forward slashes, so assets/x.js under the directory is
    // looked up as "/assets/x.js".
    std::string path = "/" + fs::relative(entry.path(), ZVN_ASSET_DIR).generic_string();
    paths.push_back(path);
    SCOPED_TRACE(path);
    const EmbeddedAsset* asset = find_asset(EMBEDDED_ASSETS, path);
    ASSERT_NE(asset, nullptr);
    std::string original = test::read_file(entry.path());
    auto bytes = decompress_asset(*asset);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, original);
    // Only files over 1024 bytes that are not PNG must come out smaller after Brotli. Small files
    // and PNG data may not shrink.
    if (original.size() > 1024 && entry.path().extension() != ".png") {
      EXPECT_LT(asset->brotli.size(), original.size());
    }
  }
  // Directory iteration order is unspecified, so the walked paths are sorted, and the table must
  // hold its entries in that same sorted order.
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    // Script hashes are taken over the .js files in sorted path order. substr(1) drops the leading
    // "/" so the path joins under the asset directory.
    if (p.ends_with(".js")) hashes.push_back(sha256_source(test::read_file(fs::path(ZVN_ASSET_DIR) / p.substr(1))));
  }
  // The equal count and the per-index path check together show the table has no entry without a
  // file on disk.
  ASSERT_EQ(EMBEDDED_ASSETS.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(EMBEDDED_ASSETS[i].path, paths[i]);
  EXPECT_EQ(std::vector<std::string>(ASSET_SCRIPT_HASHES.begin(), ASSET_SCRIPT_HASHES.end()), hashes);
  // This keeps the hash comparison from passing when the build holds no scripts at all.
  EXPECT_FALSE(hashes.empty());
}

TEST(EmbeddedAssets, LookupServesTheRootAsThePageAndNothingElseUnknown) {
  // Both "/" and "" resolve to the same entry as "/index.html". The loop below shows that any
  // other path must match an entry exactly: case variants, a missing or trailing slash, a
  // directory name and ".." all give nullptr.
  EXPECT_EQ(find_asset(EMBEDDED_ASSETS, "/"), find_asset(EMBEDDED_ASSETS, "/index.html"));
  EXPECT_EQ(find_asset(EMBEDDED_ASSETS, ""), find_asset(EMBEDDED_ASSETS, "/index.html"));
  EXPECT_NE(find_asset(EMBEDDED_ASSETS, "/index.html"), nullptr);
  for (const char* path : {"/INDEX.HTML", "index.html", "/index.html/", "/assets", "/assets/", "/../index.html",
                           "/no-such.js"}) {
    EXPECT_EQ(find_asset(EMBEDDED_ASSETS, path), nullptr) << path;
  }
  // Compressed bytes that are not valid Brotli must make decompress_asset fail rather than return
  // data.
  const unsigned char junk[] = {1, 2, 3, 4};
  EmbeddedAsset broken{"/broken.js", junk, 10};
  EXPECT_FALSE(decompress_asset(broken));
  const EmbeddedAsset& page = *find_asset(EMBEDDED_ASSETS, "/index.html");
  // Valid compressed bytes with a declared size one too large must also fail, so the decompressed
  // length is checked against size.
  EmbeddedAsset wrong_size{page.path, page.brotli, page.size + 1};
  EXPECT_FALSE(decompress_asset(wrong_size));
}

TEST(EmbeddedAssets, MimeTypesFollowTheExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", "text/html"},         {"/assets/index-C-x15cPU.js", "text/javascript"},
      {"/assets/index-BKj9yYtX.css", "text/css"}, {"/app-icon.png", "image/png"},
      {"/favicon.svg", "image/svg+xml"},    {"/x.SVG", "image/svg+xml"},
      {"/font.woff2", "font/woff2"},        {"/data.json", "application/json"},
      {"/noext", "application/octet-stream"}, {"/.hidden", "application/octet-stream"},
      {"/dir.v1/file", "application/octet-stream"},
  };
  // The extension is matched case-insensitively ("/x.SVG"). A dot in a directory name
  // ("/dir.v1/file") or a leading-dot name ("/.hidden") counts as no extension and falls back to
  // application/octet-stream.
  for (const auto& c : cases) EXPECT_EQ(mime_type(c.path), c.type) << c.path;
}

TEST(EmbeddedAssets, SchemeAnswersByHostAndEscapedPath) {
  const std::string index = test::read_file(std::filesystem::path(ZVN_ASSET_DIR) / "index.html");
  static const unsigned char NOT_BROTLI[] = {0xff, 0xff, 0xff};
  const EmbeddedAsset broken[] = {{"/broken.js", NOT_BROTLI, 10}};
  struct Case {
    std::string uri;
    unsigned status;
    std::string type;
  };
  // Only host localhost is served. The path is percent-decoded before lookup ("%69ndex.html" finds
  // index.html) and the query is ignored. An escaped slash, a malformed escape, another host or a
  // string that is not a URL all give a plain-text 404.
  const Case cases[] = {
      {"zorvane://localhost/", 200, "text/html"},
      {"zorvane://localhost/index.html", 200, "text/html"},
      {"zorvane://localhost/%69ndex.html", 200, "text/html"},
      {"zorvane://localhost/index.html?x=1", 200, "text/html"},
      {"zorvane://otherhost/index.html", 404, "text/plain"},
      {"zorvane://localhost/missing.html", 404, "text/plain"},
      {"zorvane://localhost/%2Findex.html", 404, "text/plain"},
      {"zorvane://localhost/%zz", 404, "text/plain"},
      {"not a url", 404, "text/plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    auto answer = serve_asset(EMBEDDED_ASSETS, c.uri);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.type, c.type);
    if (c.status == 200) {
      // Every 200 case resolves to index.html, so its body must be the file on disk byte for byte.
      EXPECT_EQ(answer.body, index);
    } else if (c.status == 404) {
      EXPECT_EQ(answer.body, "Not Found");
    }
  }
  // An entry that exists but fails to decompress gives 500 with a message naming its path, which
  // keeps it apart from the 404 for a missing path.
  auto answer = serve_asset(broken, "zorvane://localhost/broken.js");
  EXPECT_EQ(answer.status, 500u);
  EXPECT_STREQ(answer.reason, "Internal Server Error");
  EXPECT_EQ(answer.body, "the embedded asset /broken.js does not decompress");
}

}  // namespace
}  // namespace zvn
