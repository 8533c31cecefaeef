// Helpers shared by the benchmarks.
#pragma once

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "commands.hpp"

namespace zvn::bench {

// Runs a synchronous command through the dispatcher; the answer's size.
inline std::size_t dispatch_sync(const std::string& name, Json args) {
  std::size_t size = 0;
  bool ok = false;
  AnswerHandle answer([&](std::string json) { size = json.size(), ok = true; }, [&](std::string) {});
  dispatch_command(CommandRequest{name, ArgBody{std::move(args)}, std::move(answer), std::make_shared<const AppHandle>()});
  if (!ok) throw std::runtime_error(name + " failed");
  return size;
}

inline void run_shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace zvn::bench
