#include "extended/pointer_chase.h"

#include <utility>

#include "core/numeric.h"

namespace ostvale::extended {

// Out of line, so the loop is compiled once, as the dependent chain of loads
// it is meant to be, and the result reaches the caller.
__attribute__((noinline)) uint64_t cacheChase(const uint64_t* chain, int64_t steps,
                                              uint64_t start) {
  uint64_t node = start;
  for (int64_t i = 0; i < steps; ++i) node = chain[node];
  return node;
}

void fisherYatesOrder(uint64_t* order, int64_t n, uint64_t state) {
  for (int64_t i = 0; i < n; ++i) order[i] = static_cast<uint64_t>(i);
  core::Xorshift64 generator{state == 0 ? 1 : state};
  for (int64_t i = n - 1; i >= 1; --i) {
    auto j = static_cast<int64_t>(generator.next() % static_cast<uint64_t>(i + 1));
    if (j != i) std::swap(order[i], order[j]);
  }
}

void sattoloOrder(uint32_t* order, int64_t n, uint64_t state) {
  for (int64_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
  core::Xorshift64 generator{state == 0 ? 1 : state};
  for (int64_t i = n - 1; i >= 1; --i) {
    auto j = static_cast<int64_t>(generator.next() % static_cast<uint64_t>(i));
    std::swap(order[i], order[j]);
  }
}

}  // namespace ostvale::extended
