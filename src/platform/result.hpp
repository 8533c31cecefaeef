// Expected failures as values: a result or the text of what went wrong.
#pragma once

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace zvn {

template <class T>
using Result = tl::expected<T, std::string>;
using Status = Result<void>;

inline tl::unexpected<std::string> fail(std::string reason) {
  return tl::unexpected<std::string>(std::move(reason));
}

}  // namespace zvn
