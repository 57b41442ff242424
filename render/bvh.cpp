/*
 * Builds a bounding volume hierarchy over an indexed triangle mesh and packs it into one flat
 * array of four-float elements. Builder first takes each triangle's box and centroid; build() then
 * splits nodes top-down with a binned surface area heuristic, reordering order_ so that each leaf
 * owns a contiguous range of it. pack() must run after build(). Integers are stored in float slots
 * by bit-casting.
 */
#include "render/bvh.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <numeric>

namespace ostvale::render {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Centroid bins per axis when a node looks for its split.
constexpr int kBins = 16;
// Largest leaf the heuristic may choose to keep; larger sets are split
// unless their centroids coincide.
constexpr uint32_t kMaxLeafTriangles = 4;
// Relative cost of visiting a node against testing one triangle.
constexpr float kTraversalCost = 1.0f;

struct Box {
  Float3 lo{kInfinity, kInfinity, kInfinity};
  Float3 hi{-kInfinity, -kInfinity, -kInfinity};

  void grow(Float3 p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  void grow(const Box& b) {
    grow(b.lo);
    grow(b.hi);
  }
  // A default box has lo at +infinity and hi at -infinity, so it reads as empty until something
  // grows it.
  bool empty() const { return lo.x > hi.x; }
  float area() const {
    if (empty()) return 0;
    Float3 d = hi - lo;
    return 2 * (d.x * d.y + d.y * d.z + d.z * d.x);
  }
};

struct Node {
  Box box;
  // The two children of an inner node are pushed together, so the right child is always at first +
  // 1.
  uint32_t first = 0;  // first triangle of a leaf, left child of an inner node
  uint32_t count = 0;  // triangles of a leaf; 0 for an inner node
};

struct Split {
  int axis = -1;
  int bin = 0;  // triangles whose centroid falls in bins below this go left
  float cost = kInfinity;
};

float bits(uint32_t value) { return std::bit_cast<float>(value); }

class Builder {
 public:
  Builder(const std::vector<Float3>& vertices, const std::vector<uint32_t>& indices)
      : count_(static_cast<uint32_t>(indices.size() / 3)) {
    boxes_.resize(count_);
    centroids_.resize(count_);
    for (uint32_t t = 0; t < count_; ++t) {
      for (int corner = 0; corner < 3; ++corner) boxes_[t].grow(vertices[indices[3 * t + corner]]);
      centroids_[t] = (boxes_[t].lo + boxes_[t].hi) * 0.5f;
    }
    order_.resize(count_);
    std::iota(order_.begin(), order_.end(), 0u);
  }

  // Builds the tree; returns its depth.
  uint32_t build() {
    // Every split leaves both halves non-empty, so n triangles make at most 2n - 1 nodes.
    nodes_.reserve(2 * size_t{count_});
    nodes_.push_back({Box{}, 0, count_});
    struct Pending {
      uint32_t node;
      uint32_t depth;
    };
    std::vector<Pending> pending{{0, 0}};
    uint32_t depth = 0;
    while (!pending.empty()) {
      auto [index, level] = pending.back();
      pending.pop_back();
      depth = std::max(depth, level);
      // The node's box is grown from its triangles here, when it is popped, rather than when it
      // was created.
      Node node = nodes_[index];
      Box centroidBox;
      for (uint32_t i = node.first; i < node.first + node.count; ++i) {
        node.box.grow(boxes_[order_[i]]);
        centroidBox.grow(centroids_[order_[i]]);
      }
      nodes_[index].box = node.box;
      // A single triangle, or a node at the depth limit kBVHMaxDepth, stays a leaf whatever its
      // size.
      if (node.count <= 1 || level + 1 >= kBVHMaxDepth) continue;
      uint32_t middle = partition(node, centroidBox);
      if (middle == node.first) continue;  // stays a leaf
      uint32_t left = static_cast<uint32_t>(nodes_.size());
      nodes_.push_back({Box{}, node.first, middle - node.first});
      nodes_.push_back({Box{}, middle, node.first + node.count - middle});
      nodes_[index].first = left;
      nodes_[index].count = 0;
      pending.push_back({left, level + 1});
      pending.push_back({left + 1, level + 1});
    }
    return depth;
  }

  BVH pack(const std::vector<Float3>& vertices, const std::vector<uint32_t>& indices,
           uint32_t depth) const {
    BVH bvh;
    bvh.nodeCount = static_cast<uint32_t>(nodes_.size());
    bvh.triangleCount = count_;
    bvh.depth = depth;
    // A header element comes first, then lo and hi elements for each node, then three per
    // triangle: with 3 nodes and 2 triangles the triangles start at element 7, and the array has
    // 13 elements.
    const uint32_t firstTriangle = 1 + 2 * bvh.nodeCount;
    bvh.elements.reserve(firstTriangle + 3 * size_t{count_});
    bvh.elements.push_back({bits(bvh.nodeCount), bits(firstTriangle), bits(count_), 0});
    for (const Node& n : nodes_) {
      bvh.elements.push_back({n.box.lo.x, n.box.lo.y, n.box.lo.z, bits(n.first)});
      bvh.elements.push_back({n.box.hi.x, n.box.hi.y, n.box.hi.z, bits(n.count)});
    }
    for (uint32_t primitive : order_) {
      Float3 a = vertices[indices[3 * primitive]];
      // Each triangle is stored as its first vertex plus two edge vectors, in leaf order, with its
      // original index in the w of the first element.
      Float3 b = vertices[indices[3 * primitive + 1]] - a;
      Float3 c = vertices[indices[3 * primitive + 2]] - a;
      bvh.elements.push_back({a.x, a.y, a.z, bits(primitive)});
      bvh.elements.push_back({b.x, b.y, b.z, 0});
      bvh.elements.push_back({c.x, c.y, c.z, 0});
    }
    return bvh;
  }

 private:
  int binOf(uint32_t triangle, int axis, const Box& centroidBox) const {
    float lo = component(centroidBox.lo, axis);
    float extent = component(centroidBox.hi, axis) - lo;
    // Maps the centroid linearly across the centroid box into kBins bins, and the clamp moves a
    // centroid at hi into the last bin; lo 0, extent 8 and centroid 3 give bin 6.
    int bin = static_cast<int>((component(centroids_[triangle], axis) - lo) / extent * kBins);
    return std::clamp(bin, 0, kBins - 1);
  }

  // The cheapest split of the node's triangles by binned centroids.
  Split bestSplit(const Node& node, const Box& centroidBox) const {
    Split best;
    for (int axis = 0; axis < 3; ++axis) {
      // An axis on which all centroids coincide is skipped, which also keeps binOf from dividing
      // by a zero extent.
      if (!(component(centroidBox.hi, axis) > component(centroidBox.lo, axis))) continue;
      Box binBoxes[kBins];
      uint32_t binCounts[kBins] = {};
      for (uint32_t i = node.first; i < node.first + node.count; ++i) {
        int bin = binOf(order_[i], axis, centroidBox);
        binBoxes[bin].grow(boxes_[order_[i]]);
        ++binCounts[bin];
      }
      // Areas and counts of everything right of each boundary.
      float rightArea[kBins] = {};
      uint32_t rightCount[kBins] = {};
      Box right;
      uint32_t rightTriangles = 0;
      // One sweep from the right fills rightArea and rightCount for boundaries 1 to 15, so the
      // left sweep can price each boundary at once.
      for (int bin = kBins - 1; bin > 0; --bin) {
        right.grow(binBoxes[bin]);
        rightTriangles += binCounts[bin];
        rightArea[bin] = right.area();
        rightCount[bin] = rightTriangles;
      }
      Box left;
      uint32_t leftTriangles = 0;
      for (int bin = 1; bin < kBins; ++bin) {
        left.grow(binBoxes[bin - 1]);
        leftTriangles += binCounts[bin - 1];
        if (leftTriangles == 0 || rightCount[bin] == 0) continue;
        // The surface area heuristic cost without the parent's area, which partition divides out;
        // boundaries that leave one side empty were skipped above.
        float cost = left.area() * leftTriangles + rightArea[bin] * rightCount[bin];
        if (cost < best.cost) best = {axis, bin, cost};
      }
    }
    return best;
  }

  // Splits the node's range; returns where its right half starts, or
  // node.first to keep it a leaf.
  uint32_t partition(const Node& node, const Box& centroidBox) {
    const uint32_t begin = node.first, end = node.first + node.count;
    Split split = bestSplit(node, centroidBox);
    if (split.axis < 0) {
      // Every centroid in one point: halve the list, unless it is small.
      return node.count <= kMaxLeafTriangles ? node.first : node.first + node.count / 2;
    }
    float area = node.box.area();
    float splitCost = kTraversalCost + (area > 0 ? split.cost / area : 0);
    // A node stays a leaf only when splitting costs at least as much as testing all its triangles
    // and it is small; 3 triangles with a split cost of 3.2 stay a leaf.
    if (splitCost >= static_cast<float>(node.count) && node.count <= kMaxLeafTriangles)
      return node.first;
    auto middle = std::partition(order_.begin() + begin, order_.begin() + end, [&](uint32_t t) {
      return binOf(t, split.axis, centroidBox) < split.bin;
    });
    return static_cast<uint32_t>(middle - order_.begin());
  }

  uint32_t count_;
  std::vector<Box> boxes_;
  std::vector<Float3> centroids_;
  std::vector<uint32_t> order_;
  std::vector<Node> nodes_;
};

}  // namespace

BVH buildBVH(const std::vector<Float3>& vertices, const std::vector<uint32_t>& indices) {
  // Fewer than three indices means no triangle, and gives an empty BVH.
  if (indices.size() < 3) return {};
  Builder builder(vertices, indices);
  uint32_t depth = builder.build();
  return builder.pack(vertices, indices, depth);
}

}  // namespace ostvale::render
