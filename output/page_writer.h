// The one shape shared by the combined-file formats (text, Markdown, JSON, DOCX).
#pragma once

#include "common/records.h"

// A writer is made for one file; add_page() takes the finished pages in the order the job processed
// them and finish() writes the file whole. Nothing reaches the disk before finish(), so a writer
// that throws on the way leaves the old file (if any) as it was.
class PageWriter {
 public:
  virtual ~PageWriter() = default;
  virtual void add_page(const PageRecord& record) = 0;
  virtual void finish() = 0;
};
