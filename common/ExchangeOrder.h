#pragma once

#include <vector>

// The row order the invoice lists have always produced when a column is
// clicked: an exchange over all ordered pairs of rows (for every i, for
// every j != i, exchange rows i and j when value(i) < value(j)). Users rely
// on where equal values end up, so the order is reproduced exactly, ties
// included, in O(n log n).
//
// rank[r] is the comparison value of row r (only its order matters). The
// result lists the original row indices in their new order.
std::vector<int> ExchangeSortOrder(const std::vector<int>& rank);
