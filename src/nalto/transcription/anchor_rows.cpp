#include "nalto/transcription/anchor_rows.h"

#include <algorithm>
#include <numeric>

std::map<int, std::vector<int>> anchorRows(const std::vector<double>& itemTimes,
                                           const std::vector<double>& rowStarts)
{
    std::vector<int> order(itemTimes.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return itemTimes[size_t(a)] < itemTimes[size_t(b)]; });

    std::map<int, std::vector<int>> rows;
    for (const int item : order) {
        // Rows starting at or before the item: one binary search, never a scan per item.
        const auto atOrBefore = std::upper_bound(rowStarts.begin(), rowStarts.end(), itemTimes[size_t(item)]);
        const int row = static_cast<int>(atOrBefore - rowStarts.begin()) - 1;
        rows[row].push_back(item);
    }
    return rows;
}
