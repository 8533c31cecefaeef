// The GTK-free half of the bridge: a posted call decoded, checked and routed.
#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "shell/bridge.hpp"

namespace zvn {
namespace {

// This is a 32-character lowercase hex key, in the form the key generator produces. decode_call
// must accept this exact key and no other.
const std::string KEY = "0123456789abcdef0123456789abcdef";
const std::vector<std::string> OURS = {"zorvane://localhost"};

// Fields by name; a field held as none is present but not a string.
class FakeMessage final : public PostedMessage {
 public:
  // A field that is absent makes has() false. A field held as nullopt makes has() true, while
  // text() gives nullopt for both cases. decode_call therefore needs has() to tell "missing" from
  // "present but not text".
  FakeMessage(std::map<std::string, std::optional<std::string>> fields) : fields_(std::move(fields)) {}
  bool has(const char* field) const override { return fields_.contains(field); }
  std::optional<std::string> text(const char* field) const override {
    auto it = fields_.find(field);
    return it == fields_.end() ? std::nullopt : it->second;
  }

 private:
  std::map<std::string, std::optional<std::string>> fields_;
};

// This is the reference decoder: GLib decodes the zero-terminated text in place and reports the
// decoded length in size, and the copy is cut to that length. Input of length 0 or 1 skips
// decoding, so size stays 0 and the result is empty.
std::string glib_decode(std::string text) {
  gsize size = 0;
  if (std::strlen(text.c_str()) > 1) g_base64_decode_inplace(text.data(), &size);
  text.resize(size);
  return text;
}

// decode_base64 must agree with GLib byte for byte. That includes GLib's lenient handling of stray
// padding, whitespace, characters outside the alphabet and input of the wrong length.
TEST(BridgeCall, Base64DecodesAsGLibDoes) {
  const char* cases[] = {"", "A", "AA", "AA==", "AAA=", "AAAA", "aGVsbG8=", "aGVsbG8", "aGVs\nbG8=",
                         "a=b=c=d=", "====", "@@@@", "aGVs bG8h", "/+/+", "YQ==YQ==", "Y", "YQ", "YQ="};
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_EQ(decode_base64(c), glib_decode(c));
  }
  EXPECT_EQ(decode_base64("aGVsbG8="), "hello");
  // With a NUL inside the text, decode_base64 must stop where GLib's zero-terminated decoding
  // stops.
  EXPECT_EQ(decode_base64(std::string("aGVs\0bG8=", 9)), glib_decode(std::string("aGVs\0bG8=", 9)));
  // The fixed seed 7 makes the 2000 random inputs the same on every run. Lengths run from 0 to 23,
  // and the alphabet mixes valid characters with '=', newline, space and '-' so the lenient paths
  // are hit.
  std::mt19937 random(7);
  const std::string alphabet = "ABCxyz019+/=\n -";
  for (int i = 0; i < 2000; ++i) {
    std::string text(random() % 24, ' ');
    for (auto& ch : text) ch = alphabet[random() % alphabet.size()];
    ASSERT_EQ(decode_base64(text), glib_decode(text)) << text;
  }
}

TEST(BridgeCall, DecodingDropsRejectsOrTakesTheCall) {
  using Fields = std::map<std::string, std::optional<std::string>>;
  struct Case {
    const char* name;
    Fields fields;
    std::optional<std::string> origin;
    // "dropped", "rejected: {text}", "json: {dump}" or "bytes: {bytes}"
    std::string outcome;
  };
  // A missing or non-text name, a wrong key, a wrong or absent origin, a missing body or non-text
  // args all drop the call silently. Only a non-text bytes field yields a rejection. When both
  // bodies are present, bytes is taken over args. In "another key", '0' + KEY.substr(1, 30) + '0'
  // keeps the first character and changes only the last, 'f' to '0'.
  const Case cases[] = {
      {"json body", {{"cmd", "scan_folder"}, {"key", KEY}, {"args", R"({"path":"/m"})"}}, OURS[0],
       R"(json: {"path":"/m"})"},
      {"byte body", {{"cmd", "save"}, {"key", KEY}, {"bytes", "aGk="}}, OURS[0], "bytes: hi"},
      {"bytes before args", {{"cmd", "save"}, {"key", KEY}, {"bytes", "aGk="}, {"args", "{}"}}, OURS[0],
       "bytes: hi"},
      {"no name", {{"key", KEY}, {"args", "{}"}}, OURS[0], "dropped"},
      {"name not text", {{"cmd", std::nullopt}, {"key", KEY}, {"args", "{}"}}, OURS[0], "dropped"},
      {"no key", {{"cmd", "x"}, {"args", "{}"}}, OURS[0], "dropped"},
      {"another key", {{"cmd", "x"}, {"key", "0" + KEY.substr(1, 30) + "0"}, {"args", "{}"}}, OURS[0], "dropped"},
      {"another origin", {{"cmd", "x"}, {"key", KEY}, {"args", "{}"}}, "http://127.0.0.1:1430", "dropped"},
      {"no origin", {{"cmd", "x"}, {"key", KEY}, {"args", "{}"}}, std::nullopt, "dropped"},
      {"no body", {{"cmd", "x"}, {"key", KEY}}, OURS[0], "dropped"},
      {"args not text", {{"cmd", "x"}, {"key", KEY}, {"args", std::nullopt}}, OURS[0], "dropped"},
      {"bytes not text", {{"cmd", "x"}, {"key", KEY}, {"bytes", std::nullopt}}, OURS[0],
       "rejected: the call's byte body is not a byte array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_call(FakeMessage(c.fields), KEY, c.origin, OURS);
    std::string outcome = "dropped";
    // Any result that is neither RejectedCall nor DecodedCall counts as "dropped".
    if (auto* r = std::get_if<RejectedCall>(&decoded)) outcome = "rejected: " + r->error;
    if (auto* d = std::get_if<DecodedCall>(&decoded)) {
      // The decoded name must be the cmd field exactly as it was given.
      EXPECT_EQ(d->name, c.fields.at("cmd"));
      if (auto* json = std::get_if<Json>(&d->body)) outcome = "json: " + json->dump();
      if (auto* raw = std::get_if<RawBytes>(&d->body)) outcome = "bytes: " + raw->bytes;
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

// A call whose body field is made only when it is read: bodies of the
// limit's size exist once, for as long as the decoding holds them.
class LargeMessage final : public PostedMessage {
 public:
  // A body of the limit's size is built only when text() asks for that field, so each decode holds
  // at most the copies it makes itself.
  LargeMessage(std::string field, std::size_t size, char fill) : field_(std::move(field)), size_(size), fill_(fill) {}
  // The message reports cmd, key and the one configured body field as present, and every other
  // field as absent.
  bool has(const char* field) const override { return field_ == field || field == std::string("cmd") || field == std::string("key"); }
  std::optional<std::string> text(const char* field) const override {
    if (field == std::string("cmd")) return "rename_files";
    if (field == std::string("key")) return KEY;
    if (field_ != field) return std::nullopt;
    return std::string(size_, fill_);
  }

 private:
  std::string field_;
  std::size_t size_;
  char fill_;
};

TEST(BridgeCall, BodiesUpToTheLimitAreTakenAndLargerOnesRefused) {
  // A whole folder of 100,000 rename jobs at the largest a job gets.
  static_assert(MAX_CALL_BODY >= 100'000 * 10'240);
  struct Case {
    const char* name;
    const char* field;
    std::size_t size;
    char fill;
    std::string outcome;  // "taken" or "rejected: {text}"
  };
  // The figures in this message show a limit of 1073741824 bytes.
  const std::string over = "rejected: the call's body of 1073741825 bytes is larger than the limit of 1073741824 bytes";
  // For the bytes case, MAX_CALL_BODY / 3 * 4 + 4 = 357913941 * 4 + 4 = 1431655768 'A' characters.
  // These decode to 1431655768 / 4 * 3 = 1073741826 bytes, which is MAX_CALL_BODY + 2.
  const Case cases[] = {
      // Past the size check; the parser refuses it at its first byte.
      {"args at the limit", "args", MAX_CALL_BODY, 'x', "taken"},
      {"args one byte over", "args", MAX_CALL_BODY + 1, ' ', over},
      {"bytes one byte over", "bytes", MAX_CALL_BODY / 3 * 4 + 4, 'A', "rejected: " + body_too_large(MAX_CALL_BODY + 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_call(LargeMessage(c.field, c.size, c.fill), KEY, OURS[0], OURS);
    std::string outcome = "taken";
    // Only refusals whose text starts with "the call's body" count as size refusals. The parser's
    // rejection of the 'x' body at the limit still counts as "taken".
    if (auto* r = std::get_if<RejectedCall>(&decoded); r && r->error.starts_with("the call's body")) {
      outcome = "rejected: " + r->error;
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST(BridgeCall, BadArgumentTextIsRejectedWithTheParsersReason) {
  auto decoded = decode_call(FakeMessage({{"cmd", "scan_folder"}, {"key", KEY}, {"args", "{"}}), KEY, OURS[0], OURS);
  auto* rejected = std::get_if<RejectedCall>(&decoded);
  ASSERT_NE(rejected, nullptr);
  auto parsed = parse_argument_body("{");
  ASSERT_FALSE(parsed);
  // The rejection is "invalid args for command `<name>`: " followed by parse_argument_body's own
  // error text, so both must come from the same parser.
  EXPECT_EQ(rejected->error, "invalid args for command `scan_folder`: " + parsed.error());
}

class NamedPlugin final : public Plugin {
 public:
  // Its handle() ignores the call, so only the name matters when routing.
  explicit NamedPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  void handle(PluginCall) override {}

 private:
  std::string name_;
};

TEST(BridgeCall, RoutesGoToTheCommandsOrAGrantedPlugin) {
  static constexpr std::string_view NO_OPS[] = {"x"};
  static const PermissionManifest MANIFESTS[] = {
      {"core:window", "window", NO_OPS, NO_OPS},
      {"dialog", "dialog", NO_OPS, NO_OPS},
  };
  AppContext context;
  context.permission_manifests = MANIFESTS;
  Capability main;
  main.identifier = "main";
  main.windows = {"main"};
  main.allowed = {"plugin:dialog|open", "plugin:window|close"};
  context.capabilities.push_back(main);
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<NamedPlugin>("dialog"));
  NamedPlugin core("core");
  ResourceTable resources;
  CallTargets targets{nullptr, nullptr, plugins, &core, &context, &resources};

  struct Case {
    std::string name;
    std::string window;
    // "commands", "{plugin object} {plugin}|{operation}" or "rejected: {text}"
    std::string route;
  };
  // The expected routes are as follows. Names without the "plugin:" prefix go to the commands,
  // even unknown ones. A manifest named "core:window" routes to the core object, and "dialog"
  // routes to the listed plugin of that name. A known operation the window is not granted is
  // refused as not allowed. An unknown plugin, or a name with no "|", is reported as not found.
  const Case cases[] = {
      {"scan_folder", "main", "commands"},
      {"no_such_command", "main", "commands"},
      {"plugin:dialog|open", "main", "dialog dialog|open"},
      {"plugin:window|close", "main", "core window|close"},
      {"plugin:dialog|save", "main",
       R"(rejected: plugin:dialog|save not allowed: no permission of the window "main" grants it)"},
      {"plugin:dialog|open", "other",
       R"(rejected: plugin:dialog|open not allowed: no permission of the window "other" grants it)"},
      {"plugin:store|load", "main", "rejected: Command plugin:store|load not found"},
      {"plugin:dialog", "main", "rejected: Command plugin:dialog not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " from " + c.window);
    auto route = resolve_route(c.name, targets, c.window);
    std::string got = "commands";
    if (auto* r = std::get_if<RejectedCall>(&route)) got = "rejected: " + r->error;
    if (auto* p = std::get_if<PluginRoute>(&route)) {
      got = std::string(p->plugin->name()) + " " + p->command.plugin + "|" + p->command.operation;
    }
    EXPECT_EQ(got, c.route);
  }
}

}  // namespace
}  // namespace zvn
