// Earlier jobs of a PDF under an output folder, found by their manifests: the unfinished one to
// continue, or the finished one that makes a new job unnecessary.
#pragma once

#include "common/records.h"
#include "output/job_manifest.h"

#include <QString>

#include <optional>

// The newest unfinished job folder of a PDF under the output folder, and whether it can be continued
// with the settings given.
struct UnfinishedJob {
  enum class Fit {
    same,              // same PDF, same settings: continue it
    changed_input,     // the file at that path is no longer the one the job started on
    changed_settings,  // the same file, other settings
  };
  QString job_dir;
  JobManifest manifest;
  Fit fit = Fit::same;
};

// Looks at `settings.output_dir` itself and at each folder directly inside it for a manifest whose
// PDF is `settings.pdf_path` (by its resolved path) and that is not finished; the newest by its
// start time. Nothing when there is none. Reads the PDF for its hash only when its path, size and
// time still match.
std::optional<UnfinishedJob> find_unfinished_job(const OcrSettings& settings);

// A finished job folder under the output folder (as above) for this very file (path, size, time and
// hash) with the same settings; nothing when there is none.
std::optional<QString> find_finished_job(const OcrSettings& settings);

// The refusal of a job that cannot continue `job`, in Persian, naming the job folder.
QString unfinished_job_refusal(const UnfinishedJob& job);
