// The web front end and the window icon as compiled into the program. The
// definitions are generated at build time (tools/embed_assets.cpp,
// tools/decode_icon.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace zvn {

// One file of the front end's build output, compressed with Brotli.
struct EmbeddedAsset {
  std::string_view path;  // from the site root, e.g. "/index.html"
  std::span<const unsigned char> brotli;
  std::size_t size;  // decompressed size in bytes
};

// Sorted by path.
extern const std::span<const EmbeddedAsset> EMBEDDED_ASSETS;

// "'sha256-<base64>'" of every script of the table, in path order.
extern const std::span<const std::string_view> ASSET_SCRIPT_HASHES;

inline constexpr int WINDOW_ICON_SIZE = 32;
// icons/32x32.png as 32 x 32 straight RGBA pixels, rows top to bottom.
extern const std::array<unsigned char, WINDOW_ICON_SIZE * WINDOW_ICON_SIZE * 4> DEFAULT_WINDOW_ICON_RGBA;

}  // namespace zvn
