#pragma once

// Pointer chains for the latency tests: a chain holds, for every node, the
// number of the node after it, laid out as one cycle through every node in a
// shuffled order, so each step is a load whose address depends on the last
// and the prefetchers have no pattern to follow.

#include <cstdint>

namespace ostvale::extended {

// Follows the chain `steps` times from `start` (node = chain[node]) and
// returns the node reached; 0 steps return `start`.
uint64_t cacheChase(const uint64_t* chain, int64_t steps, uint64_t start);

// Both shuffles draw from the suite's xorshift generator. A zero state would
// stay zero for ever, so they start a zero state at 1.

// order = 0 ... n - 1 in Fisher-Yates order drawn from `state`.
void fisherYatesOrder(uint64_t* order, int64_t n, uint64_t state);

// order = 0 ... n - 1 shuffled by Sattolo's method from `state`: as a
// permutation it is a single cycle.
void sattoloOrder(uint32_t* order, int64_t n, uint64_t state);

// chain[order[m]] = order[(m + 1) mod n] for every m: one cycle through all n
// nodes, visited in `order`.
template <typename Node>
void linkChain(uint64_t* chain, const Node* order, int64_t n) {
  for (int64_t m = 0; m < n; ++m) chain[order[m]] = order[(m + 1) % n];
}

}  // namespace ostvale::extended
