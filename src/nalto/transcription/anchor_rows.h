#pragma once
// Places timed items (attachments added during a call) beside the rows of a transcript: which row
// each item follows. The transcript view, the Markdown export and the transcript tool for AI apps all
// ask this one question, so they all place an item in the same spot.

#include <map>
#include <vector>

// Maps a row index to the indices of the items shown after that row, each list in time order. The key
// -1 holds the items that come before the first row (or every item when there are no rows). Rows
// without items have no entry. `rowStarts` must be ascending; an item at a row's exact start belongs
// to that row.
std::map<int, std::vector<int>> anchorRows(const std::vector<double>& itemTimes,
                                           const std::vector<double>& rowStarts);
