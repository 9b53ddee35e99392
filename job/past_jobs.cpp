#include "job/past_jobs.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace {

struct Found {
  QString job_dir;
  JobManifest manifest;
};

// Every job folder under the output folder that holds a manifest for the PDF at `pdf_path`, newest
// first. The time stamps are local times of the same format, so they sort as text; folders of one
// second keep the order of their names ("_2" after the first).
std::vector<Found> job_folders_of(const OcrSettings& settings, const QString& resolved_pdf) {
  std::vector<Found> found;
  const QDir output(settings.output_dir);
  if (!output.exists()) return found;
  QStringList candidates{QDir::toNativeSeparators(settings.output_dir)};
  for (const QString& name : output.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
    candidates << QDir::toNativeSeparators(output.filePath(name));
  for (const QString& dir : candidates) {
    std::optional<JobManifest> manifest = read_manifest(dir);
    if (manifest && manifest->input.path == resolved_pdf) found.push_back(Found{dir, std::move(*manifest)});
  }
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.manifest.created_at != b.manifest.created_at ? a.manifest.created_at > b.manifest.created_at
                                                          : a.job_dir > b.job_dir;
  });
  return found;
}

// Whether the file is still the one `manifest` names; the hash is read only when path, size and
// time agree.
bool same_input(const JobManifest& manifest, const QString& pdf_path) {
  const InputIdentity cheap = input_identity(pdf_path, false);
  if (cheap.path != manifest.input.path || cheap.size != manifest.input.size ||
      cheap.modified != manifest.input.modified)
    return false;
  return input_identity(pdf_path).sha256 == manifest.input.sha256;
}

QString resolved(const QString& pdf_path) { return input_identity(pdf_path, false).path; }

}  // namespace

std::optional<UnfinishedJob> find_unfinished_job(const OcrSettings& settings) {
  if (!QFileInfo(settings.pdf_path).isFile()) return std::nullopt;
  for (Found& job : job_folders_of(settings, resolved(settings.pdf_path))) {
    if (job.manifest.finished) continue;
    UnfinishedJob unfinished{job.job_dir, std::move(job.manifest), UnfinishedJob::Fit::same};
    if (!same_input(unfinished.manifest, settings.pdf_path)) unfinished.fit = UnfinishedJob::Fit::changed_input;
    else if (!same_settings(unfinished.manifest, settings)) unfinished.fit = UnfinishedJob::Fit::changed_settings;
    return unfinished;
  }
  return std::nullopt;
}

std::optional<QString> find_finished_job(const OcrSettings& settings) {
  if (!QFileInfo(settings.pdf_path).isFile()) return std::nullopt;
  for (const Found& job : job_folders_of(settings, resolved(settings.pdf_path))) {
    if (job.manifest.finished && same_settings(job.manifest, settings) && same_input(job.manifest, settings.pdf_path))
      return job.job_dir;
  }
  return std::nullopt;
}

QString unfinished_job_refusal(const UnfinishedJob& job) {
  switch (job.fit) {
    case UnfinishedJob::Fit::changed_input:
      return QStringLiteral("کار ناتمام «%1» روی نسخهٔ دیگری از این PDF شروع شده است (اندازه، زمان یا محتوای فایل "
                            "عوض شده)؛ ادامهٔ آن ممکن نیست. برای کار تازه بدون ادامه اجرا کنید.")
          .arg(job.job_dir);
    case UnfinishedJob::Fit::changed_settings:
      return QStringLiteral("کار ناتمام «%1» با تنظیمات دیگری شروع شده است؛ ادامهٔ آن با این تنظیمات ممکن نیست. "
                            "همان تنظیمات را بدهید، یا برای کار تازه بدون ادامه اجرا کنید.")
          .arg(job.job_dir);
    case UnfinishedJob::Fit::same:
      break;
  }
  return QString();
}
