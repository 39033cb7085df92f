#include "common/ExchangeOrder.h"

#include <algorithm>
#include <bit>
#include <utility>

// How the exchange behaves. Pass i = 0 carries row 0 forward: every strictly
// larger value met is swapped into the carry, so position 0 ends with a
// maximum and each value that took the carry from a smaller one drops back
// to where it was met. For every later i the rows before i are already in
// ascending order with a maximum last; the j < i half of pass i walks the
// new row x through them: x drops in behind the rows equal to it, and every
// group of equal values larger than x gives its first member to the next
// group's first place, i.e. each such group rotates by one (first member to
// the back) as the whole tail shifts right. The j > i half finds nothing,
// since position i then holds a maximum.
//
// So each group of equal values is a queue that receives appends (a row of
// its value arrives) and rotations (a smaller row arrives). A group is kept
// as a circular array with a head index; an append inserts just before the
// head, a rotation advances the head. Rotations are counted lazily with a
// Fenwick tree over the values (the number of smaller rows that arrived
// since the group last changed), and the insert positions are resolved
// at the end: replayed into an array where that moves few rows, else in
// reverse against a Fenwick tree of free slots.

namespace {

class Fenwick {
public:
    explicit Fenwick(int n) : m_tree(n + 1, 0) {}
    // Entries 0 .. n-1 all 1, built in one pass over a power-of-two size
    // (the entries past n are 0), so that findKth needs no bounds test.
    static Fenwick allOnes(int n)
    {
        Fenwick f(static_cast<int>(std::bit_ceil(static_cast<unsigned>(n))));
        const int size = static_cast<int>(f.m_tree.size()) - 1;
        for (int i = 1; i <= size; ++i)
            f.m_tree[i] = std::max(0, std::min(i, n) - (i - (i & -i)));
        return f;
    }
    void add(int index, int delta)
    {
        for (int i = index + 1; i < static_cast<int>(m_tree.size()); i += i & -i)
            m_tree[i] += delta;
    }
    // Sum of the entries before index.
    long long prefix(int index) const
    {
        long long sum = 0;
        for (int i = index; i > 0; i -= i & -i)
            sum += m_tree[i];
        return sum;
    }
    // Index of the k-th (0-based) entry with value 1, all entries 0 or 1, on
    // a tree from allOnes. The descent's turns are data, not branches: they
    // are as good as random, and a mispredicted branch each level cost more
    // than the whole walk.
    int findKth(int k) const
    {
        int pos = 0;
        int remaining = k + 1;
        for (int step = static_cast<int>(m_tree.size()) - 1; step > 0; step /= 2) {
            const int next = pos + step;  // never past the end: pos is a multiple of 2 * step
            const int below = m_tree[next];
            const bool right = below < remaining;
            pos = right ? next : pos;
            remaining -= right ? below : 0;
        }
        return pos;  // 1-based pos + 1 is the slot, so the 0-based slot is pos
    }

private:
    std::vector<int> m_tree;  // counts of rows: int keeps the tree in cache
};

struct Group {
    int size = 0;
    int head = 0;
    long long seenSmaller = 0;  // smaller rows counted when the group last changed
};

// The head of a group of size rows moved on by rotations (a count that can
// exceed the size by far; a division only then).
int advance(int head, long long rotations, int size)
{
    if (rotations >= size)
        rotations %= size;
    head += static_cast<int>(rotations);
    return head >= size ? head - size : head;
}

// While its inserts move no more than this many rows each on average, a
// group is replayed in an array: moving the tail costs less than the tree's
// walk would. Small groups, and large ones that mostly grow at the end (the
// smallest value's group never rotates), are; the rest get the tree.
constexpr long long kMovedPerInsert = 512;

}  // namespace

std::vector<int> ExchangeSortOrder(const std::vector<int>& rank)
{
    const int n = static_cast<int>(rank.size());
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    if (n < 2)
        return order;

    // Pass i = 0.
    for (int j = 1; j < n; ++j) {
        if (rank[order[0]] < rank[order[j]])
            std::swap(order[0], order[j]);
    }

    int values = 0;
    for (int r : rank)
        values = std::max(values, r + 1);
    std::vector<Group> groups(values);
    Fenwick arrived(values);

    // Members of each group in arrival order and the physical index each was
    // inserted at, in one flat array per kind: group r owns [start[r], start[r+1]).
    std::vector<int> start(values + 1, 0);
    for (int r : rank)
        ++start[r + 1];
    for (int r = 0; r < values; ++r)
        start[r + 1] += start[r];
    std::vector<int> members(n), insertAt(n);
    bool distinct = true;
    for (int r = 0; r < values && distinct; ++r)
        distinct = start[r + 1] - start[r] <= 1;
    if (distinct) {  // no two rows equal: the order of the values, nothing to resolve
        for (int i = 0; i < n; ++i)
            order[start[rank[i]]] = i;
        return order;
    }

    for (int row : order) {
        const int r = rank[row];
        Group& g = groups[r];
        if (start[r + 1] - start[r] == 1) {  // a value of one row: neither head nor rotations to track
            members[start[r]] = row;
            g.size = 1;
            arrived.add(r, 1);
            continue;
        }
        const long long smaller = arrived.prefix(r);
        int at = 0;
        if (g.size > 0) {
            g.head = advance(g.head, smaller - g.seenSmaller, g.size);
            at = g.head;
            g.head += 1;
        } else {
            g.head = 0;
        }
        members[start[r] + g.size] = row;
        insertAt[start[r] + g.size] = at;
        g.size += 1;
        g.seenSmaller = smaller;
        arrived.add(r, 1);
    }

    std::vector<int> result;
    result.reserve(n);
    std::vector<int> physical;
    for (int r = 0; r < values; ++r) {
        const Group& g = groups[r];
        if (g.size == 0)
            continue;
        if (g.size == 1) {  // most values of a column of distinct texts: nothing to resolve
            result.push_back(members[start[r]]);
            continue;
        }
        const int head = advance(g.head, arrived.prefix(r) - g.seenSmaller, g.size);
        const int* const member = &members[start[r]];
        const int* const at = &insertAt[start[r]];
        long long moved = 0;  // rows the replay would move
        for (int k = 0; k < g.size; ++k)
            moved += k - at[k];
        if (moved <= kMovedPerInsert * g.size) {
            physical.clear();
            for (int k = 0; k < g.size; ++k)
                physical.insert(physical.begin() + at[k], member[k]);
        } else {
            Fenwick free = Fenwick::allOnes(g.size);
            physical.assign(g.size, -1);
            for (int k = g.size - 1; k >= 0; --k) {
                const int slot = free.findKth(at[k]);
                physical[slot] = member[k];
                free.add(slot, -1);
            }
        }
        result.insert(result.end(), physical.begin() + head, physical.end());
        result.insert(result.end(), physical.begin(), physical.begin() + head);
    }
    return result;
}
