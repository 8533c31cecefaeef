// Lookup and decompression of the embedded front end.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "config/assets.hpp"
#include "platform/json_read.hpp"

namespace zvn {

// The asset of a request path ("/" is the page "/index.html"); null when the
// table has none.
const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// The asset's original bytes.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

// By the file extension; "application/octet-stream" for unknown ones.
std::string_view mime_type(std::string_view path);

}  // namespace zvn
