// Client of the local model server: the list of installed models and one
// generated answer. Every failure gives nothing; the caller falls back.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json_read.hpp"

namespace zvn {

struct ModelEntry {
  std::string name;
};

struct TagsResponse {
  std::vector<ModelEntry> models;
};

struct GenerateRequest {
  std::string model;
  std::string prompt;
  bool stream = false;
};

struct GenerateResponse {
  std::string response;
};

Result<ModelEntry> read_model_entry(const Json& value);
Result<TagsResponse> read_tags_response(const Json& value);
Result<GenerateResponse> read_generate_response(const Json& value);
// Compact: {"model":...,"prompt":...,"stream":false}.
Result<std::string> write_generate_request(const GenerateRequest& request);

// One request, sent when it is run; empty when it ends in a failure.
template <class T>
using ModelRequest = std::function<std::optional<T>()>;

// GET {base}/api/tags within 2 s, whatever the status.
ModelRequest<std::vector<ModelEntry>> list_models(std::string base);
// POST {base}/api/generate within 15 s, whatever the status.
ModelRequest<std::string> generate_with_model(std::string base, std::string model, std::string prompt);

// Runs the request on the calling thread, which blocks until it has ended.
template <class T>
std::optional<T> run_request_blocking(const ModelRequest<T>& request) {
  if (!request) return std::nullopt;
  return request();
}

}  // namespace zvn
