// The bridge's decoding and routing of a posted call.
//
// Input: fields separated by NUL bytes: the name, the key, then an optional
// body; a first byte of the body 'b' makes it the byte field, anything else
// the argument text. The key is this start's key when the field is "K".
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "shell/bridge.hpp"

namespace {

// This is the key that decode_call expects. A key field of "K" in the input is replaced by it.
const std::string KEY = "0123456789abcdef0123456789abcdef";
// The single origin serves both as this app's origin and as the whole allowed list.
const std::vector<std::string> OURS = {"zorvane://localhost"};

// A map backs the fields. A field mapped to nullopt counts as present but has no text.
class Message final : public zvn::PostedMessage {
 public:
  std::map<std::string, std::optional<std::string>> fields;
  bool has(const char* field) const override { return fields.contains(field); }
  std::optional<std::string> text(const char* field) const override {
    auto it = fields.find(field);
    return it == fields.end() ? std::nullopt : it->second;
  }
};

// This plugin only reports its name and ignores calls, which is all routing needs.
class Named final : public zvn::Plugin {
 public:
  explicit Named(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  void handle(zvn::PluginCall) override {}

 private:
  std::string name_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  // Splits at NUL into at most three parts. Once the third exists, the rest is appended to it with
  // its NULs, so "a\0b\0c\0d" gives "a", "b" and "c\0d".
  for (std::size_t at = 0;;) {
    auto nul = input.find('\0', at);
    parts.push_back(input.substr(at, nul == std::string::npos ? std::string::npos : nul - at));
    if (nul == std::string::npos || parts.size() == 3) {
      if (nul != std::string::npos) parts.back() += input.substr(nul);
      break;
    }
    at = nul + 1;
  }
  Message message;
  if (parts.size() > 0) message.fields["cmd"] = parts[0];
  if (parts.size() > 1) message.fields["key"] = parts[1] == "K" ? KEY : parts[1];
  if (parts.size() > 2) {
    const std::string& body = parts[2];
    if (!body.empty() && body[0] == 'b') {
      message.fields["bytes"] = body.substr(1);
    } else {
      message.fields["args"] = body;
    }
  }

  auto text = message.text("bytes").value_or("");
  // Decoded base64 may be at most three bytes per four input characters plus 3. Eight characters,
  // for instance, may yield at most 9 bytes.
  if (zvn::decode_base64(text).size() > text.size() / 4 * 3 + 3) std::abort();

  auto decoded = zvn::decode_call(message, KEY, OURS[0], OURS);
  auto* call = std::get_if<zvn::DecodedCall>(&decoded);
  if (!call) return 0;
  if (message.fields["key"] != KEY) std::abort();  // only this start's key gets through

  static constexpr std::string_view OPS[] = {"open"};
  static const zvn::PermissionManifest MANIFESTS[] = {{"core:window", "window", OPS, OPS},
                                                      {"dialog", "dialog", OPS, OPS}};
  // Built once per process: one capability for the window "main" that allows the dialog and window
  // open calls, with manifests for both.
  static const zvn::AppContext context = [] {
    zvn::AppContext c;
    c.permission_manifests = MANIFESTS;
    zvn::Capability main;
    main.windows = {"main"};
    main.allowed = {"plugin:dialog|open", "plugin:window|open"};
    c.capabilities.push_back(main);
    return c;
  }();
  // Only dialog is registered as a plugin; core is passed as its own target below.
  static std::vector<std::unique_ptr<zvn::Plugin>> plugins = [] {
    std::vector<std::unique_ptr<zvn::Plugin>> p;
    p.push_back(std::make_unique<Named>("dialog"));
    return p;
  }();
  static Named core("core");
  static zvn::ResourceTable resources;
  zvn::CallTargets targets{nullptr, nullptr, plugins, &core, &context, &resources};
  // Routing is resolved as if called from the window "main".
  auto route = zvn::resolve_route(call->name, targets, "main");
  if (auto* plugin = std::get_if<zvn::PluginRoute>(&route)) {
    // Any plugin route for a name outside the two allowed ones aborts the run.
    if (call->name != "plugin:dialog|open" && call->name != "plugin:window|open") std::abort();
    (void)plugin;
  }
  return 0;
}
