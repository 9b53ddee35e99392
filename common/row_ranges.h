// Work over the rows of a page image, cut into ranges done at once on threads of their own.
#pragma once

#include <functional>

// Calls `work(range, first, end)` for ranges that together cover the rows [0, rows) once each, the
// range numbered from 0 to row_range_count(rows, min_rows) - 1 in the order of its rows: up to
// four ranges of at least `min_rows` rows, the first on the calling thread and the others on
// threads of their own, and returns when all are done. For work whose result does not depend on
// how the rows are cut (each row on its own, or counts added up afterwards), so that a page image
// of a 300 DPI page is gone through in a fraction of the time once the other page workers are idle.
void for_row_ranges(int rows, const std::function<void(int range, int first, int end)>& work, int min_rows = 512);

// How many ranges for_row_ranges cuts `rows` into.
int row_range_count(int rows, int min_rows = 512);
