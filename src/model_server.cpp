/*
 * Reads and writes the local model server's JSON bodies and wraps its two calls as deferred
 * requests. Each reader fills its struct through read_record with a one-key spec; the lambda
 * ignores the index because there is only that one key. list_models and generate_with_model return
 * closures that own their arguments. Each time one is run, it builds its own HttpClient, sends,
 * parses the body and reads it, turning a failure at any of these steps into an empty optional.
 * Nothing is sent until the returned request is run, for example by run_request_blocking.
 */
#include "model_server.hpp"

#include <array>
#include <chrono>

#include "platform/http.hpp"

namespace zvn {
namespace {

// These bounds go into HttpRequestOptions on each send: 2 s for the model list, 15 s for one
// generation.
constexpr std::chrono::milliseconds TAGS_TIMEOUT{2000};
constexpr std::chrono::milliseconds GENERATE_TIMEOUT{15000};

constexpr std::array<FieldSpec, 1> MODEL_ENTRY_FIELDS = {{{"name"}}};
constexpr std::array<FieldSpec, 1> TAGS_RESPONSE_FIELDS = {{{"models"}}};
constexpr std::array<FieldSpec, 1> GENERATE_RESPONSE_FIELDS = {{{"response"}}};

}  // namespace

Result<ModelEntry> read_model_entry(const Json& value) {
  ModelEntry out;
  auto st = read_record(value, "ModelEntry", MODEL_ENTRY_FIELDS,
                        [&](std::size_t, const Json& v) { return assign(out.name, read_string(v)); });
  if (!st) return fail(st.error());
  return out;
}

Result<TagsResponse> read_tags_response(const Json& value) {
  TagsResponse out;
  auto st = read_record(value, "TagsResponse", TAGS_RESPONSE_FIELDS, [&](std::size_t, const Json& v) {
    // read_list applies read_model_entry to the items of the "models" value; a failed read here
    // makes list_models give nothing.
    return assign(out.models, read_list<ModelEntry>(v, read_model_entry));
  });
  if (!st) return fail(st.error());
  return out;
}

Result<GenerateResponse> read_generate_response(const Json& value) {
  GenerateResponse out;
  auto st = read_record(value, "GenerateResponse", GENERATE_RESPONSE_FIELDS,
                        [&](std::size_t, const Json& v) { return assign(out.response, read_string(v)); });
  if (!st) return fail(st.error());
  return out;
}

Result<std::string> write_generate_request(const GenerateRequest& request) {
  Json j = Json::object();
  j["model"] = request.model;
  j["prompt"] = request.prompt;
  j["stream"] = request.stream;
  // A model name or prompt holding bytes that are not UTF-8 makes dump throw, so the failure is
  // caught here and generate_with_model then sends nothing.
  try {
    return j.dump();
  } catch (const Json::exception& e) {
    return fail(e.what());  // a text that is not UTF-8
  }
}

ModelRequest<std::vector<ModelEntry>> list_models(std::string base) {
  // The base is moved into the closure, so the request outlives the caller's string and can be run
  // more than once, each run sending anew.
  return [base = std::move(base)]() -> std::optional<std::vector<ModelEntry>> {
    HttpClient client;
    auto response = client.get(base + "/api/tags", HttpRequestOptions{TAGS_TIMEOUT, false});
    if (!response) return std::nullopt;
    auto body = parse_body(response->body);
    if (!body) return std::nullopt;
    auto tags = read_tags_response(*body);
    if (!tags) return std::nullopt;
    return std::move(tags->models);
  };
}

ModelRequest<std::string> generate_with_model(std::string base, std::string model, std::string prompt) {
  return [base = std::move(base), model = std::move(model),
          prompt = std::move(prompt)]() -> std::optional<std::string> {
    // stream is always false here, and the answer is read as one JSON body.
    auto request = write_generate_request(GenerateRequest{model, prompt, false});
    if (!request) return std::nullopt;
    HttpClient client;
    auto response = client.post(base + "/api/generate", *request, "application/json",
                                HttpRequestOptions{GENERATE_TIMEOUT, false});
    if (!response) return std::nullopt;
    auto body = parse_body(response->body);
    if (!body) return std::nullopt;
    auto generated = read_generate_response(*body);
    if (!generated) return std::nullopt;
    return std::move(generated->response);
  };
}

}  // namespace zvn
