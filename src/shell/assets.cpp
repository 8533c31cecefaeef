/*
 * Serves the front end embedded in the binary through a custom WebKit URI scheme.
 * register_asset_scheme installs on_asset_request for ASSET_SCHEME, and each request then passes
 * through serve_asset. serve_asset checks the host and unescapes the path, finds the asset with
 * find_asset, decompresses it with decompress_asset and picks its type with mime_type.
 * finish_request then hands the result back to WebKit. Every request reads the same table, which
 * nothing here changes.
 */
#include "shell/assets.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include <brotli/decode.h>
#include <webkit2/webkit2.h>

#include "config/context.hpp"

namespace zvn {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  // Binary search: the table must be sorted by path in ascending byte order, or assets that exist
  // come back as null.
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  // The output is sized to the recorded original size; the decoder writes no more than that and
  // reports the count it wrote back in size.
  std::string out(asset.size, '\0');
  std::size_t size = out.size();
  auto status = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size,
                                        reinterpret_cast<uint8_t*>(out.data()));
  // A result shorter than the recorded size also fails, so a damaged or mismatched entry never
  // serves truncated bytes.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) {
    return fail("the embedded asset " + std::string(asset.path) + " does not decompress");
  }
  return out;
}

std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> TYPES = {{
      {"css", "text/css"},
      {"gif", "image/gif"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"jpeg", "image/jpeg"},
      {"jpg", "image/jpeg"},
      {"js", "text/javascript"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"mjs", "text/javascript"},
      {"png", "image/png"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
      {"webp", "image/webp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
  }};
  auto slash = path.rfind('/');
  // Only the last path segment counts, so a dot in a directory name is never taken as an
  // extension.
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  // A name like ".hidden", whose only dot opens it, has no extension and gets the generic type.
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  // The extension is lower-cased first: "/img/Logo.PNG" gives "png" and so "image/png".
  for (auto& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const auto& [e, type] : TYPES) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

AssetResponse serve_asset(std::span<const EmbeddedAsset> table, std::string_view uri) {
  auto parsed = parse_url(uri);
  const EmbeddedAsset* asset = nullptr;
  if (parsed && parsed->host == ASSET_HOST) {
    // With "/" as the illegal set, GLib returns null for a path holding "%2F" or a malformed
    // escape; such a request gets the 404 below, and g_free accepts the null.
    char* path = g_uri_unescape_string(parsed->path.c_str(), "/");
    if (path) asset = find_asset(table, path);
    g_free(path);
  }
  if (!asset) return {404, "Not Found", "Not Found", "text/plain"};
  auto bytes = decompress_asset(*asset);
  if (!bytes) return {500, "Internal Server Error", bytes.error(), "text/plain"};
  return {200, "OK", std::move(*bytes), std::string(mime_type(asset->path))};
}

namespace {

void finish_request(WebKitURISchemeRequest* request, AssetResponse answer) {
  // The body moves to the heap and the GBytes owns it: its free function deletes the string when
  // the last reference goes, which may be after this function returns.
  auto* copy = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(copy->data(), copy->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, copy);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, answer.status, answer.reason);
  webkit_uri_scheme_response_set_content_type(response, answer.type.c_str());
  // Only the type: the policy adds no headers of its own.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", answer.type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only this function's own references; WebKit keeps those it still needs.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  // data is the heap copy of the span made by register_asset_scheme.
  const auto& table = *static_cast<const std::span<const EmbeddedAsset>*>(data);
  finish_request(request, serve_asset(table, webkit_uri_scheme_request_get_uri(request)));
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> table) {
  std::string scheme(ASSET_SCHEME);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_asset_request,
                                         new std::span<const EmbeddedAsset>(table), [](gpointer p) {
                                           delete static_cast<std::span<const EmbeddedAsset>*>(p);
                                         });
  // The scheme is registered as secure so the context treats the pages it serves as secure.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        scheme.c_str());
}

}  // namespace zvn
