/*
 * Tests the chain builders: fisherYatesOrder and sattoloOrder fill an order from a xorshift state,
 * linkChain turns that order into a chain, and cacheChase follows a chain a given number of hops
 * from a start node and returns where it lands.
 */
#include "extended/pointer_chase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ostvale::extended {
namespace {

// Steps from node 0 until the chain returns to it; every node must be met
// exactly once on the way.
void expectOneCycle(const std::vector<uint64_t>& chain) {
  std::vector<bool> seen(chain.size(), false);
  uint64_t node = 0;
  // Exactly one hop per node: a cycle shorter than the chain fails the seen check, and one that
  // misses node 0 at the end fails the final check.
  for (size_t step = 0; step < chain.size(); ++step) {
    // Keeps seen[node] within range if a link points past the chain.
    ASSERT_LT(node, chain.size());
    ASSERT_FALSE(seen[node]) << "node " << node << " met twice";
    seen[node] = true;
    node = cacheChase(chain.data(), 1, node);
  }
  EXPECT_EQ(node, 0u) << "the chain does not return to its start after every node";
}

TEST(PointerChains, BothShufflesGiveOneCycleThroughEveryNode) {
  for (uint64_t state : {uint64_t{0}, uint64_t{1}, uint64_t{16384}, ~uint64_t{0}}) {
    SCOPED_TRACE(state);
    std::vector<uint64_t> order(256);
    fisherYatesOrder(order.data(), 256, state);
    std::vector<uint64_t> chain(256);
    linkChain(chain.data(), order.data(), 256);
    expectOneCycle(chain);

    std::vector<uint32_t> permutation(1024);
    sattoloOrder(permutation.data(), 1024, state);
    chain.assign(1024, 0);
    linkChain(chain.data(), permutation.data(), 1024);
    expectOneCycle(chain);
    // Sattolo's permutation is itself one cycle: i -> permutation[i].
    size_t length = 0;
    uint32_t i = 0;
    do {
      i = permutation[i];
      ++length;
    } while (i != 0 && length <= 1024);
    EXPECT_EQ(length, 1024u);
  }
}

TEST(PointerChains, ZeroStateShufflesAsOne) {
  // A zero xorshift state never leaves zero, which would make every draw 0.
  std::vector<uint64_t> fromZero(64), fromOne(64);
  fisherYatesOrder(fromZero.data(), 64, 0);
  fisherYatesOrder(fromOne.data(), 64, 1);
  // Equal output shows a zero state is treated as state 1.
  EXPECT_EQ(fromZero, fromOne);
  std::vector<uint32_t> sattoloZero(64), sattoloOne(64);
  sattoloOrder(sattoloZero.data(), 64, 0);
  sattoloOrder(sattoloOne.data(), 64, 1);
  EXPECT_EQ(sattoloZero, sattoloOne);
}

TEST(PointerChains, SameStateSameOrder) {
  std::vector<uint64_t> a(4096), b(4096), c(4096);
  fisherYatesOrder(a.data(), 4096, 99);
  fisherYatesOrder(b.data(), 4096, 99);
  fisherYatesOrder(c.data(), 4096, 100);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(CacheChase, FollowsTheChain) {
  const std::vector<uint64_t> chain = {2, 0, 3, 1};  // 0 -> 2 -> 3 -> 1 -> 0
  EXPECT_EQ(cacheChase(chain.data(), 0, 3), 3u);
  EXPECT_EQ(cacheChase(chain.data(), 1, 0), 2u);
  EXPECT_EQ(cacheChase(chain.data(), 3, 0), 1u);
  // Four hops from 0 go 2, 3, 1, then back to 0; zero hops return the start unchanged.
  EXPECT_EQ(cacheChase(chain.data(), 4, 0), 0u);
}

}  // namespace
}  // namespace ostvale::extended
