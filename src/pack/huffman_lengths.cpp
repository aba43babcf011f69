// Length-limited optimal code lengths and canonical code assignment (huffman_lengths.h).
#include "pack/huffman_lengths.h"

#include <algorithm>
#include <queue>

namespace vuk {

namespace {

// Unlimited Huffman lengths over the used symbols (sorted by weight).
std::vector<int> plainHuffman(const std::vector<u64>& weight) {
  // Builds the tree bottom-up in one array: entries 0..n-1 are the leaves and each merge appends
  // its parent after both children, so the root ends up as the last node.
  size_t n = weight.size();
  struct Node {
    u64 w;
    int parent;
  };
  std::vector<Node> nodes(n);
  using Item = std::pair<u64, int>;
  // Min-heap over (weight, node); equal weights pop the lower node index first, so the result is
  // deterministic.
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
  for (size_t i = 0; i < n; i++) {
    nodes[i] = {weight[i], -1};
    heap.push({weight[i], int(i)});
  }
  while (heap.size() > 1) {
    Item a = heap.top();
    heap.pop();
    Item b = heap.top();
    heap.pop();
    int id = int(nodes.size());
    nodes.push_back({a.first + b.first, -1});
    nodes[a.second].parent = id;
    nodes[b.second].parent = id;
    heap.push({a.first + b.first, id});
  }
  std::vector<int> depth(nodes.size(), 0);
  // Every parent sits at a higher index than its children, so walking down from the node below the
  // root finds each parent's depth already set. The root keeps depth 0.
  for (int i = int(nodes.size()) - 2; i >= 0; i--) depth[i] = depth[nodes[i].parent] + 1;
  return std::vector<int>(depth.begin(), depth.begin() + long(n));
}

// Package-merge: optimal lengths with none above maxLength (needs n <= 2^maxLength).
std::vector<int> packageMerge(const std::vector<u64>& weight, int maxLength) {
  size_t n = weight.size();
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; i++) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return weight[a] < weight[b]; });
  struct Item {
    u64 w;
    int leaf;         // symbol index, or -1 for a package
    int left, right;  // items of the previous level (packages only)
  };
  // levels[l] lists the items available at depth l from the bottom, sorted by weight.
  std::vector<std::vector<Item>> levels{size_t(maxLength)};
  std::vector<Item> leaves;
  for (size_t i : order) leaves.push_back({weight[i], int(i), -1, -1});
  levels[0] = leaves;
  for (int l = 1; l < maxLength; l++) {
    const std::vector<Item>& prev = levels[size_t(l - 1)];
    std::vector<Item> packages;
    // Pairs up neighbours of the previous level; an odd item left over is dropped.
    for (size_t i = 0; i + 1 < prev.size(); i += 2)
      packages.push_back({prev[i].w + prev[i + 1].w, -1, int(i), int(i + 1)});
    std::vector<Item>& cur = levels[size_t(l)];
    std::merge(leaves.begin(), leaves.end(), packages.begin(), packages.end(),
               std::back_inserter(cur), [](const Item& a, const Item& b) { return a.w < b.w; });
  }
  std::vector<int> length(n, 0);
  // Take the first 2n - 2 items of the last level; every leaf inside a taken item gets +1.
  std::vector<std::vector<char>> taken{size_t(maxLength)};
  for (int l = 0; l < maxLength; l++) taken[size_t(l)].assign(levels[size_t(l)].size(), 0);
  // Example: weights 1,1,2 with maxLength 2 give level 1 = [1a,1b,2c,2(a+b)]. All 4 items are
  // taken, and the package marks a and b again, so the lengths are a=2, b=2, c=1.
  size_t take = 2 * n - 2;
  for (size_t i = 0; i < take && i < levels.back().size(); i++) taken.back()[i] = 1;
  for (int l = maxLength - 1; l >= 0; l--) {
    const std::vector<Item>& cur = levels[size_t(l)];
    for (size_t i = 0; i < cur.size(); i++) {
      if (!taken[size_t(l)][i]) continue;
      if (cur[i].leaf >= 0) {
        length[size_t(cur[i].leaf)]++;
      } else {
        // Level 0 holds only leaves, so l-1 is never negative here.
        taken[size_t(l - 1)][size_t(cur[i].left)] = 1;
        taken[size_t(l - 1)][size_t(cur[i].right)] = 1;
      }
    }
  }
  return length;
}

}  // namespace

std::vector<u8> huffmanLengths(const std::vector<u32>& freq, int maxLength) {
  std::vector<u8> lengths(freq.size(), 0);
  std::vector<u64> weight;
  std::vector<size_t> symbol;
  for (size_t s = 0; s < freq.size(); s++)
    if (freq[s]) {
      weight.push_back(freq[s]);
      symbol.push_back(s);
    }
  // No used symbol leaves every length at 0.
  if (weight.empty()) return lengths;
  // Plain Huffman would give a lone symbol depth 0, which is not a usable code.
  if (weight.size() == 1) {
    lengths[symbol[0]] = 1;
    return lengths;
  }
  std::vector<int> depth = plainHuffman(weight);
  // Package-merge runs only when the unlimited lengths go past the limit.
  if (*std::max_element(depth.begin(), depth.end()) > maxLength)
    depth = packageMerge(weight, maxLength);
  // depth[i] belongs to the i-th used symbol, in symbol order.
  for (size_t i = 0; i < symbol.size(); i++) lengths[symbol[i]] = u8(depth[i]);
  return lengths;
}

std::vector<u16> canonicalCodes(const std::vector<u8>& lengths) {
  std::vector<u16> codes(lengths.size(), 0);
  u32 code = 0;
  // Example: lengths {2,2,1} give symbol 2 code 0; then code becomes 2, so symbols 0 and 1 get 2
  // and 3. A length outside 1..15 keeps code 0.
  for (int l = 1; l <= 15; l++) {
    for (size_t s = 0; s < lengths.size(); s++)
      if (lengths[s] == l) codes[s] = u16(code++);
    code <<= 1;
  }
  return codes;
}

}  // namespace vuk
