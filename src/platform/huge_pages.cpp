/*
 * Finds the whole 2 MiB-aligned pages inside a range and asks the kernel, through madvise, to back
 * them with huge pages. reserve_text and allocate_huge_page_aligned size their memory so that such
 * pages fall inside it.
 */
#include "platform/huge_pages.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace zvn {

void prefer_huge_pages(void* data, std::size_t size) {
  if (size < HUGE_PAGE_SIZE) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // Example: begin 0x1F0000 and size 0x400000 give first 0x200000 and last 0x400000, which is one
  // huge page.
  const std::uintptr_t first = (begin + HUGE_PAGE_SIZE - 1) & ~(HUGE_PAGE_SIZE - 1);
  const std::uintptr_t last = (begin + size) & ~(HUGE_PAGE_SIZE - 1);
  if (last <= first) return;
  madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void reserve_text(std::string& text, std::size_t size) {
  // From a quarter of a huge page on, one huge page costs less than its
  // small pages' faults.
  if (size >= HUGE_PAGE_SIZE / 4) size = std::max(size, 2 * HUGE_PAGE_SIZE) + HUGE_PAGE_SIZE;
  text.reserve(size);
  prefer_huge_pages(text.data(), text.capacity());
}

void* allocate_huge_page_aligned(std::size_t size) {
  const std::size_t rounded = (size + HUGE_PAGE_SIZE - 1) & ~(HUGE_PAGE_SIZE - 1);
  void* p = std::aligned_alloc(HUGE_PAGE_SIZE, rounded);
  if (p) prefer_huge_pages(p, rounded);
  return p;
}

}  // namespace zvn
