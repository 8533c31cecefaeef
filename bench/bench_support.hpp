// Helpers shared by the benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>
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

template <class F>
double millis(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs a and b alternately, so both see the same cache state and machine
// load; each one's times in milliseconds, sorted.
template <class A, class B>
std::pair<std::vector<double>, std::vector<double>> interleaved_millis(int runs, A&& a, B&& b) {
  std::vector<double> ta, tb;
  for (int i = 0; i < runs; ++i) {
    ta.push_back(millis(a));
    tb.push_back(millis(b));
  }
  std::sort(ta.begin(), ta.end());
  std::sort(tb.begin(), tb.end());
  return {ta, tb};
}

}  // namespace zvn::bench
