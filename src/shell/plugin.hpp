// The shell's plugins: what the page reaches through "plugin:{name}|{op}".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app.hpp"
#include "commands.hpp"
#include "config/context.hpp"

namespace zvn {

class ShellWindow;  // GTK side; plugins that need it include shell_app.hpp

// Objects the page holds by number (open stores); main thread only.
class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<void> resource);
  template <class T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    auto it = resources_.find(rid);
    return it == resources_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  bool close(std::uint32_t rid);
  template <class T, class Pred>
  std::optional<std::uint32_t> find(Pred&& pred) const {
    for (const auto& [rid, resource] : resources_) {
      if (pred(*std::static_pointer_cast<T>(resource))) return rid;
    }
    return std::nullopt;
  }

 private:
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, std::shared_ptr<void>> resources_;
};

struct PluginCall {
  std::string plugin;  // as named in the call ("window" for a core call)
  std::string operation;
  Json args;  // the argument object (an empty object for a raw body)
  AnswerHandle answer;
  std::shared_ptr<const AppHandle> app;
  const AppContext& context;
  ShellWindow& window;
  ResourceTable& resources;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Injected into the page at document start, after the bridge.
  virtual std::string init_script() const { return {}; }
  // Answers the call exactly once (now or later, on any thread).
  virtual void handle(PluginCall call) = 0;
  // The application is about to exit.
  virtual void on_exit() {}
};

// The rejection of a granted operation that this shell does not provide.
std::string not_supported(std::string_view plugin, std::string_view operation);

// Reads an argument of a plugin call with the dispatcher's rules.
Result<const Json*> plugin_arg(const Json& args, std::string_view key);

}  // namespace zvn
