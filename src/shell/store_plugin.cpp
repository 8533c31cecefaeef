/*
 * Serves the page's store calls. "load" and "get_store" map a file name in the data folder to an
 * open store registered in the ResourceTable and answer with its resource id. Every other
 * operation takes that id as "rid" and acts on the store behind it. StorePlugin hands each call to
 * store_operation and settles the call's answer with the result; at exit it calls save_all_stores.
 */
#include "shell/store_plugin.hpp"

#include "platform/kv_store.hpp"

namespace zvn {

namespace {

// The type under which stores sit in the ResourceTable; find and get look them up by it.
struct OpenStore {
  std::shared_ptr<KvStore> store;
};

// A missing key and a value that is not text both fail as invalid arguments naming the key and
// "plugin:store|<operation>".
Result<std::string> text_arg(std::string_view operation, const Json& args, std::string_view key) {
  auto found = plugin_arg(args, key);
  if (!*found) return fail(invalid_args(key, "plugin:store|" + std::string(operation), "missing required key " +
                                                                                           std::string(key)));
  auto text = read_string(**found);
  if (!text) return fail(invalid_args(key, "plugin:store|" + std::string(operation), text.error()));
  return text;
}

Result<std::uint32_t> rid_arg(std::string_view operation, const Json& args) {
  auto found = plugin_arg(args, "rid");
  std::string command = "plugin:store|" + std::string(operation);
  if (!*found) return fail(invalid_args("rid", command, "missing required key rid"));
  auto rid = read_u32(**found);
  if (!rid) return fail(invalid_args("rid", command, rid.error()));
  return rid;
}

// The page names a store by file name only: it lives in the data folder.
Status check_store_name(std::string_view name) {
  // For example "settings.json" passes, while "", ".." and "a/settings.json" are refused.
  bool plain = !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
               name.find('\0') == std::string_view::npos;
  if (!plain) return fail("a store is named by a file name in the application's data folder, not \"" +
                          std::string(name) + "\"");
  return {};
}

Json entry_list(const std::vector<std::pair<std::string, Json>>& entries) {
  Json out = Json::array();
  for (const auto& [key, value] : entries) out.push_back(Json::array({key, value}));
  return out;
}

}  // namespace

CommandResult store_operation(std::string_view operation, const Json& args, const AppHandle& app,
                              ResourceTable& resources) {
  if (operation == "load" || operation == "get_store") {
    auto name = text_arg(operation, args, "path");
    if (!name) return fail(name.error());
    if (auto ok = check_store_name(*name); !ok) return fail(ok.error());
    auto path = store_path(app.data_folder, *name);
    if (!path) return fail(path.error());
    // Matching on the resolved path means a second load of the same file returns the first id
    // instead of opening the file again.
    auto existing = resources.find<OpenStore>([&](const OpenStore& s) { return s.store->path() == *path; });
    if (existing) return Json(*existing);
    // get_store only looks: it answers null when the store is not open and never opens it.
    if (operation == "get_store") return Json(nullptr);
    auto store = open_store(app.data_folder, *name);
    if (!store) return fail(store.error());
    return Json(resources.add(std::make_shared<OpenStore>(OpenStore{*store})));
  }

  auto rid = rid_arg(operation, args);
  if (!rid) return fail(rid.error());
  auto open = resources.get<OpenStore>(*rid);
  if (!open) return fail("no open store has the resource id " + std::to_string(*rid));
  KvStore& store = *open->store;

  if (operation == "get" || operation == "has" || operation == "delete" || operation == "set") {
    auto key = text_arg(operation, args, "key");
    if (!key) return fail(key.error());
    if (operation == "get") {
      auto value = store.get(*key);
      // The flag tells a stored null apart from a missing key: [null, true] against [null, false].
      return value ? Json::array({*value, true}) : Json::array({nullptr, false});
    }
    if (operation == "has") return Json(store.has(*key));
    if (operation == "delete") return Json(store.remove(*key));
    auto value = plugin_arg(args, "value");
    // Only the presence of the key is checked; the value is stored as given.
    if (!*value) return fail(invalid_args("value", "plugin:store|set", "missing required key value"));
    store.set(*key, **value);
    return Json(nullptr);
  }
  // clear and reset do the same here: both empty the store.
  if (operation == "clear" || operation == "reset") {
    store.clear();
    return Json(nullptr);
  }
  if (operation == "keys") return Json(store.keys());
  if (operation == "values") {
    Json out = Json::array();
    for (auto& v : store.values()) out.push_back(std::move(v));
    return out;
  }
  if (operation == "entries") return entry_list(store.entries());
  if (operation == "length") return Json(store.length());
  // Failures from the store engine reach the page as their error text.
  if (operation == "reload") {
    if (auto ok = store.reload(); !ok) return fail(ok.error());
    return Json(nullptr);
  }
  if (operation == "save") {
    if (auto ok = store.save(); !ok) return fail(ok.error());
    return Json(nullptr);
  }
  // Any name not matched above, a misspelt one included, fails as not supported.
  return fail(not_supported("store", operation));
}

namespace {

class StorePlugin final : public Plugin {
 public:
  std::string_view name() const override { return "store"; }
  void handle(PluginCall call) override {
    settle_answer(call.answer, store_operation(call.operation, call.args, *call.app, call.resources));
  }
  void on_exit() override { save_all_stores(); }
};

}  // namespace

std::unique_ptr<Plugin> make_store_plugin() { return std::make_unique<StorePlugin>(); }

}  // namespace zvn
