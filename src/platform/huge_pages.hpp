// A hint for large buffers that are filled once: backed by 2 MiB pages, each
// takes one page fault instead of 512.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace zvn {

inline constexpr std::size_t HUGE_PAGE_SIZE = std::size_t{2} << 20;

// Asks the kernel to use huge pages for the whole huge pages inside
// [data, data + size). Only a hint: nothing happens for smaller ranges or
// where the kernel does not offer them; the contents are never affected.
void prefer_huge_pages(void* data, std::size_t size);

// `size` bytes aligned to a huge page, with the hint given; free with
// std::free. Null when out of memory.
void* allocate_huge_page_aligned(std::size_t size);

// An allocator that gives large blocks (from a quarter of a huge page on) aligned to
// huge pages with the hint, and small ones as std::allocator does.
template <class T>
struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (!large(n)) return std::allocator<T>{}.allocate(n);
    void* p = allocate_huge_page_aligned(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (large(n)) {
      std::free(p);
    } else {
      std::allocator<T>{}.deallocate(p, n);
    }
  }
  template <class U>
  bool operator==(const HugePageAllocator<U>&) const noexcept {
    return true;
  }

 private:
  static bool large(std::size_t n) { return n >= HUGE_PAGE_SIZE / 4 / sizeof(T); }
};

// Room for about `size` bytes in `text`: a large text gets room that takes
// whole huge pages, with the hint.
void reserve_text(std::string& text, std::size_t size);

template <class T>
using HugeVector = std::vector<T, HugePageAllocator<T>>;

}  // namespace zvn
