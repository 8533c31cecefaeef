// The records as JSON trees, built member by member: the references that the
// streaming answer writers must match byte for byte once dumped.
#pragma once

#include <optional>
#include <vector>

#include "platform/json_read.hpp"
#include "records.hpp"

namespace zvn {

Json to_json(const NfoMeta& meta);
Json to_json(const RenamePreview& preview);

template <class T>
Json to_json_array(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

template <class T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace zvn
