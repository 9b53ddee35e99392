// The command line of toranik-cli: its options read into the settings of a job, and its inputs into
// the list of PDF files of a batch.
#pragma once

#include "common/records.h"
#include "job/ocr_job.h"

#include <QString>
#include <QStringList>

#include <optional>

// How the batch reports what happens.
enum class OutputMode {
  automatic,  // a redrawn line per file on a terminal, timed log lines elsewhere
  json,       // one JSON object per line on standard output, for scripts
  quiet,      // failures only
};

struct CliOptions {
  // The settings every job of the batch starts from: the form's defaults with the options applied.
  // `pdf_path` is empty; `output_basename` holds --name, or is empty when each job is to take its
  // PDF's name.
  OcrSettings settings;
  JobOptions job_options;
  QStringList inputs;  // as given: files and folders
  bool recursive = false;
  OutputMode output = OutputMode::automatic;
  // Continue each PDF's newest unfinished job folder under the output folder (same PDF, same
  // settings) rather than starting a new job.
  bool resume = false;
  // Skip a PDF that has a finished job folder under the output folder (same PDF, same settings).
  bool skip_done = false;
  // The combined text of the single input on standard output, and nothing else; no job folder kept.
  bool to_stdout = false;
};

// The outcome of reading a command line.
struct CliCommand {
  enum class Kind { run, help, version, error };
  Kind kind = Kind::error;
  CliOptions options;  // for `run`
  QString text;        // the help text, the version line or what is wrong with the command line
};

// Reads the arguments (the program's name first, as QCoreApplication::arguments() gives them).
// Nothing is looked up on disk but the current working folder and the local engine copy for the
// defaults; a bad option gives Kind::error with a message for the user.
CliCommand parse_cli(const QStringList& arguments);

// The PDF files of the batch in order: each file as given, then for each folder the PDF files in it
// (names ending in ".pdf" in any letter case; with `recursive` also those in its sub-folders), sorted
// by path. An argument that names nothing is kept as a file: its job reports it. Fails with
// std::invalid_argument when the batch would have no file at all.
QStringList collect_pdfs(const QStringList& inputs, bool recursive);

// A further check once the files are known: several PDFs with --name, or with --no-job-folder while
// page files are written, would write over one another. Returns the message, or nothing when fine.
std::optional<QString> check_batch(const CliOptions& options, const QStringList& files);
