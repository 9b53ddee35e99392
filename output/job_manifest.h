// The state a job folder records about its own job as it goes, so that a killed, stopped or failed
// job can be continued and a finished one recognised: which PDF (its identity), with which settings,
// which pages are written, and whether the job finished.
#pragma once

#include "common/records.h"

#include <QString>

#include <optional>
#include <vector>

// "toranik_job.json" in the job folder.
inline const QString MANIFEST_FILE = QStringLiteral("toranik_job.json");
// Beside it while the job goes on: one line per page written since the manifest was, each only ever
// appended, so that recording a page costs the same on page 1 and on page 100 000 (rewriting the
// whole manifest after each page grew with the square of the pages). Folded into the manifest when
// the job ends, and read with it when it did not.
inline const QString MANIFEST_JOURNAL_FILE = QStringLiteral("toranik_job.pages");
// Beside it, only for a job that writes no page text files: the texts of its written pages, one
// after the other, each only ever appended, so that the manifest stays small while the job goes on.
inline const QString PAGE_TEXTS_FILE = QStringLiteral("toranik_job.texts");

// Where one page's text stands in "toranik_job.texts": bytes of UTF-8.
struct TextSpan {
  qint64 offset = 0;
  qint64 length = 0;
};

// What makes two runs' PDFs the same file: where it is, its size and time, and a hash of its bytes.
struct InputIdentity {
  QString path;      // absolute, symbolic links resolved
  qint64 size = 0;
  QString modified;  // UTC, ISO 8601 with milliseconds
  QString sha256;    // lower-case hexadecimal
};
bool operator==(const InputIdentity& a, const InputIdentity& b);

// The identity of the file at `pdf_path`. With `with_hash` false the hash is left empty (the cheap
// part, for telling apart files that cannot be the same). A file that cannot be read throws
// FileSystemError.
InputIdentity input_identity(const QString& pdf_path, bool with_hash = true);

// One page whose files are written, in the order the job wrote them.
struct ManifestPage {
  int page = 0;
  QString source;
  std::optional<QString> text_file;  // as in its PageRecord
  // Where the page's text was kept, only when the job writes no page text file to read it back from.
  std::optional<TextSpan> text_span;
};

struct JobManifest {
  InputIdentity input;
  std::vector<std::pair<QString, OcrSettings::Value>> settings;  // OcrSettings::fields()
  QString created_at;
  std::vector<int> selection;  // page numbers from 1, in the order of the job
  std::vector<ManifestPage> pages;
  bool finished = false;  // every selected page done and the combined file written
  std::optional<QString> combined_file;
};

// Whether a job with `settings` would write what the manifest's job wrote: every setting equal but
// the PDF's path (the identity stands for it) and the output folder (where the manifest was found).
bool same_settings(const JobManifest& manifest, const OcrSettings& settings);

// Writes "toranik_job.json" into `job_dir` whole, the way the page files are written (the old file
// or the new one, never half of one), and then removes the journal, whose pages it now lists.
// Failures throw FileSystemError.
void write_manifest(const QString& job_dir, const JobManifest& manifest);

// Appends one written page to the journal beside the manifest and makes sure it is on the disk
// before it returns. Failures throw FileSystemError.
void record_manifest_page(const QString& job_dir, const ManifestPage& page);
// The same for several pages, in their order, with one sync.
void record_manifest_pages(const QString& job_dir, const std::vector<ManifestPage>& pages);

// The manifest of `job_dir` with the pages of its journal (a page listed again stands as listed
// last; a line torn by a kill is passed over); nothing when there is none or it is not one of ours.
std::optional<JobManifest> read_manifest(const QString& job_dir);

// Appends `text` to "toranik_job.texts" in `job_dir` and makes sure it is on the disk before it
// returns where it stands; `fresh` empties the file first (a new job). Without `sync`, the text is
// on the disk only once sync_kept_page_texts() has returned. Failures throw FileSystemError.
TextSpan keep_page_text(const QString& job_dir, const QString& text, bool fresh, bool sync = true);
void sync_kept_page_texts(const QString& job_dir);

// The text kept at `span`; nothing when the file is shorter or cannot be read.
std::optional<QString> kept_page_text(const QString& job_dir, const TextSpan& span);

// A page's text as its text file holds it in `encoding` (the byte-order mark of "utf-8-sig" taken
// off); nothing when the file cannot be read.
std::optional<QString> read_page_text(const QString& path, const QString& encoding);
