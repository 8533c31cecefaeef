// Texts copied into large blocks that never move.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "platform/huge_pages.hpp"

namespace zvn {

// Texts kept in large blocks that never move, so views into them stay
// valid; each text is followed by a NUL byte, so a path can be opened.
class TextArena {
 public:
  // The parts as one text.
  std::string_view add(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    const std::size_t size = a.size() + b.size() + c.size();
    if (size + 1 > left_) grow(size + 1);
    char* text = at_;
    a.copy(text, a.size());
    b.copy(text + a.size(), b.size());
    c.copy(text + a.size() + b.size(), c.size());
    text[size] = '\0';
    at_ += size + 1;
    left_ -= size + 1;
    return {text, size};
  }

  // The folder path joined with an entry name, as join_path joins them.
  std::string_view add_joined(std::string_view folder, std::string_view name) {
    if (!name.empty() && name.front() == '/') return add(name);
    if (!folder.empty() && folder.back() != '/') return add(folder, "/", name);
    return add(folder, name);
  }

 private:
  // Only touched pages cost memory, so a block can be large.
  static constexpr std::size_t ARENA_BLOCK_SIZE = 4 * HUGE_PAGE_SIZE;

  struct Free {
    void operator()(char* p) const { std::free(p); }
  };

  void grow(std::size_t at_least) {
    const std::size_t size = std::max(ARENA_BLOCK_SIZE, at_least);
    char* block = static_cast<char*>(allocate_huge_page_aligned(size));
    if (!block) throw std::bad_alloc();
    blocks_.emplace_back(block);
    at_ = block;
    left_ = size;
  }

  std::vector<std::unique_ptr<char, Free>> blocks_;
  char* at_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace zvn
