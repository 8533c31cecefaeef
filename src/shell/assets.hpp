// The embedded front end: lookup, decompression, and the scheme that serves it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "config/assets.hpp"
#include "platform/result.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace zvn {

// The asset of a request path ("/" is the page "/index.html"); null when the
// table has none.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// The asset's original bytes.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

// By the file extension; "application/octet-stream" for unknown ones.
std::string_view mime_type(std::string_view path);

// The custom scheme that serves the embedded assets.
inline constexpr std::string_view ASSET_SCHEME = "zorvane";
inline constexpr std::string_view ASSET_HOST = "localhost";

struct AssetResponse {
  unsigned status;
  const char* reason;
  std::string body;
  std::string type;
};

// The answer to a request for `uri`: the asset, 404 for another host or an
// unknown or badly escaped path, 500 when the asset does not decompress.
AssetResponse serve_asset(std::span<const EmbeddedAsset> table, std::string_view uri);

// Serves `table` under ASSET_SCHEME, a scheme the context treats as secure;
// the table outlives the context.
void register_asset_scheme(WebKitWebContext* context, std::span<const EmbeddedAsset> table);

}  // namespace zvn
