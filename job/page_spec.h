// Turning the page-selection text of the form into the ordered list of pages a job processes.
#pragma once

#include <QString>

#include <stdexcept>
#include <vector>

// A side of a range or a piece that is not a number. Deliberately not a UserVisibleError: the job's
// diagnostic text carries it, and the window shows its message alone with that text as details. Its message is Persian, names the offending side and piece, and says
// how pages are written.
class PageSpecNumberError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Returns 0-based page indexes, without repeats, in the order in which the pages were first named.
// A null `page_spec` counts as empty, which (like "all" and "همه") selects every page. Fails with
// UserVisibleError for a range with an empty side, a range that runs backwards and a page outside
// 1..page_count, and with PageSpecNumberError for anything that is not a number.
//
// Numbers are compared by their exact values whatever their length, and a range costs neither time
// nor memory in proportion to its length: «1-1000000000» is answered at once.
std::vector<int> parse_page_spec(const QString& page_spec, int page_count);
