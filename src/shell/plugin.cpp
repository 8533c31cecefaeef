/*
 * ResourceTable gives out ids counting up from 1 and never reuses one after a close. plugin_arg
 * answers a null pointer, not an error, when the arguments are not an object or lack the key.
 */
#include "shell/plugin.hpp"

namespace zvn {

std::uint32_t ResourceTable::add(std::shared_ptr<void> resource) {
  std::uint32_t rid = next_++;
  resources_.emplace(rid, std::move(resource));
  return rid;
}

bool ResourceTable::close(std::uint32_t rid) { return resources_.erase(rid) > 0; }

std::string not_supported(std::string_view plugin, std::string_view operation) {
  return "plugin:" + std::string(plugin) + "|" + std::string(operation) + " is not supported by this application";
}

Result<const Json*> plugin_arg(const Json& args, std::string_view key) {
  if (!args.is_object()) return static_cast<const Json*>(nullptr);
  auto it = args.find(std::string(key));
  if (it == args.end()) return static_cast<const Json*>(nullptr);
  return &*it;
}

}  // namespace zvn
