/*
 * Turns the program's arguments into a CliCommand, and the inputs it holds into the list of PDF
 * files to run. parse_cli lays the given options over the form's defaults, checks them one after
 * another and returns at the first problem as an error command. For a run, collect_pdfs then
 * expands the folders among the inputs, and check_batch looks at the number of files that came
 * out, which parse_cli can't know because it counts arguments only. parse_cli and check_batch hand
 * their messages back as values, while collect_pdfs throws. The functions share no state, so all
 * that passes between them is in CliOptions and the file list.
 */
#include "cli/cli_options.h"

#include "common/limits.h"
#include "common/paths.h"
#include "common/records.h"
#include "common/text.h"
#include "common/version.h"
#include "job/form_defaults.h"
#include "output/job_folder.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace {

// Gives the allowed values as the help texts show them, such as "a|b|c". The error message built
// by `pick` joins the same lists with commas instead.
QString choices(const QStringList& values) { return values.join(QLatin1Char('|')); }

// PSM_OPTIONS pairs a label with a code. Only the codes are kept, in their order, so the help
// shows and the option accepts the code and not the label.
QStringList psm_codes() {
  QStringList codes;
  for (const auto& [label, code] : PSM_OPTIONS) codes << code;
  return codes;
}

// A whole number as the window's fields read it (text::parse_whole_number): "300" and "۳۰۰", not
// "3e2", "300dpi" or "".
std::optional<int> whole_number(const QString& text) {
  // value() is itself optional, so a text that parses as a number can still give no int. Callers
  // get an empty result in both cases and report the option's value as wrong.
  const std::optional<text::WholeNumber> number = text::parse_whole_number(text);
  return number ? number->value() : std::nullopt;
}

// `options` keeps its defaults here, so a caller has to look at `kind` before it uses them.
CliCommand failure(const QString& message) {
  CliCommand command;
  command.kind = CliCommand::Kind::error;
  command.text = message;
  return command;
}

}  // namespace

CliCommand parse_cli(const QStringList& arguments) {
  // `d` is left unchanged to the end: the help texts quote their defaults from it and the run
  // starts from a copy of it, so the two can't drift apart.
  const OcrSettings d = form_default_settings();
  const auto on_off = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Turns the pages of PDF files into text, made for Persian documents: the PDF's own text layer where it "
                     "has enough text, otherwise Tesseract OCR. One job per PDF, each into its own job folder under the "
                     "output folder; the PDFs of a batch share its pages in flight, and each one's lines are shown after "
                     "those of the PDFs before it. Ctrl+C stops after the page under way; a second Ctrl+C ends at "
                     "once.\n\nExit status: 0 every file done, 1 a file failed for a reason the message gives (bad file or "
                     "page selection, engine or language missing, file system, bad option), 2 a fault of the program, 3 "
                     "every file done but with --keep-going some pages failed, 130 after Ctrl+C."));
  // The parser takes a lone "-" as a positional argument and not as an option, so it arrives among
  // the inputs like a file name.
  parser.addPositionalArgument(QStringLiteral("inputs"),
                               QStringLiteral("PDF files, or folders whose PDF files to process; - reads one PDF from "
                                              "standard input (base name \"stdin\")."),
                               QStringLiteral("FILE.pdf|FOLDER..."));
  // An option built without a value name, like this one, is a switch that is only set or not set.
  // One with a value name, like --output-dir, needs a value. Where an option has a short and a
  // long name, the long one comes last.
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help and exit."));
  const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version and exit."));
  const QCommandLineOption verbose(
      QStringList{QStringLiteral("v"), QStringLiteral("verbose")},
      QStringLiteral("Print more: the engine's command line and the times of every recognised page."));
  const QCommandLineOption to_stdout(
      QStringLiteral("stdout"),
      QStringLiteral("Write the combined text (TXT, UTF-8) of the single input to standard output and nothing else; "
                     "no job folder is kept."));
  const QCommandLineOption output_dir(QStringList{QStringLiteral("o"), QStringLiteral("output-dir")},
                                      QStringLiteral("Folder that receives the job folders (default: the current folder)."),
                                      QStringLiteral("DIR"));
  const QCommandLineOption name(QStringLiteral("name"),
                                QStringLiteral("Base name of the job folder and the combined file, for a single input "
                                               "(default: the PDF's name without its extension)."),
                                QStringLiteral("NAME"));
  // Both strings go into one arg() call, which fills %1 and %2 in a single pass. With chained
  // calls, a percent sign and digit inside the first text would be taken for a marker by the
  // second.
  const QCommandLineOption format(QStringLiteral("format"),
                                  QStringLiteral("Format of the combined file: %1 (default %2).")
                                      .arg(choices(OUTPUT_FORMATS), d.output_format),
                                  QStringLiteral("FORMAT"));
  const QCommandLineOption pages(QStringLiteral("pages"),
                                 QStringLiteral("Pages to process, e.g. 1-5,8,10, or all (default: all)."),
                                 QStringLiteral("PAGES"));
  const QCommandLineOption lang(QStringLiteral("lang"),
                                QStringLiteral("Tesseract languages joined by + (default %1).").arg(d.language),
                                QStringLiteral("LANGS"));
  // Each chained arg() fills the lowest marker left, so the order of the calls must follow %1, %2,
  // %3. Numbers can't bring in markers of their own.
  const QCommandLineOption dpi(QStringLiteral("dpi"),
                               QStringLiteral("Resolution for rendering pages, %1 to %2 (default %3).")
                                   .arg(MIN_DPI)
                                   .arg(MAX_DPI)
                                   .arg(d.dpi),
                               QStringLiteral("N"));
  const QCommandLineOption psm(QStringLiteral("psm"),
                               QStringLiteral("Tesseract page segmentation mode: %1 (default %2).").arg(choices(psm_codes()), d.psm),
                               QStringLiteral("MODE"));
  const QCommandLineOption oem(QStringLiteral("oem"),
                               QStringLiteral("Tesseract engine mode: %1 (default %2).").arg(choices(OEM_OPTIONS), d.oem),
                               QStringLiteral("MODE"));
  const QCommandLineOption no_text_layer(QStringLiteral("no-text-layer"),
                                         QStringLiteral("Recognise every page, even one with its own text layer."));
  const QCommandLineOption threshold(QStringLiteral("threshold"),
                                     QStringLiteral("Reduce page images to black and white (default %1).").arg(on_off(d.threshold)));
  const QCommandLineOption sharpen(QStringLiteral("sharpen"),
                                   QStringLiteral("Sharpen page images (default %1).").arg(on_off(d.sharpen)));
  const QCommandLineOption no_grayscale(QStringLiteral("no-grayscale"), QStringLiteral("Keep page images in colour."));
  const QCommandLineOption no_autocontrast(QStringLiteral("no-autocontrast"),
                                           QStringLiteral("Do not stretch the contrast of page images."));
  const QCommandLineOption no_normalize(QStringLiteral("no-normalize"),
                                        QStringLiteral("Keep Arabic ي/ك instead of Persian ی/ک."));
  const QCommandLineOption remove_page_numbers(
      QStringLiteral("remove-page-numbers"),
      QStringLiteral("Drop lines that hold only a page number (default %1).").arg(on_off(d.remove_page_number_lines)));
  const QCommandLineOption no_page_texts(QStringLiteral("no-page-texts"),
                                         QStringLiteral("Write no text file per page, only the combined file."));
  const QCommandLineOption page_images(
      QStringLiteral("page-images"),
      QStringLiteral("Save the prepared image of every recognised page (default %1).").arg(on_off(d.save_page_images)));
  const QCommandLineOption no_job_folder(QStringLiteral("no-job-folder"),
                                         QStringLiteral("Write into the output folder itself, not a job folder of its own."));
  const QCommandLineOption pdf(QStringLiteral("pdf"),
                               QStringLiteral("Also write a searchable PDF: the input with the recognised text laid "
                                              "invisibly over its words, beside the combined file."));
  const QCommandLineOption encoding(QStringLiteral("encoding"),
                                    QStringLiteral("Encoding of the text files: %1 (default %2).").arg(choices(ENCODINGS), d.encoding),
                                    QStringLiteral("ENC"));
  const QCommandLineOption tesseract(
      QStringLiteral("tesseract"),
      QStringLiteral("Tesseract executable (default: the local copy beside the program, else tesseract on the search path)."),
      QStringLiteral("PATH"));
  const QCommandLineOption jobs(QStringList{QStringLiteral("j"), QStringLiteral("jobs")},
                                QStringLiteral("Pages worked on at once, over the PDFs of the batch: the next PDFs start while the last pages "
                                               "of one finish (default: one per processor, within the free memory)."),
                                QStringLiteral("N"));
  const QCommandLineOption keep_going(
      QStringLiteral("keep-going"),
      QStringLiteral("A page that fails does not end its job: it is logged, the combined file gets a placeholder for it, "
                     "and the job goes on (exit status 3)."));
  const QCommandLineOption recursive(QStringList{QStringLiteral("r"), QStringLiteral("recursive")},
                                     QStringLiteral("Also take the PDF files in the sub-folders of a folder."));
  const QCommandLineOption json(QStringLiteral("json"),
                                QStringLiteral("Print one JSON object per line on standard output for every event."));
  const QCommandLineOption quiet(QStringList{QStringLiteral("q"), QStringLiteral("quiet")},
                                 QStringLiteral("Print only failures."));
  const QCommandLineOption resume(
      QStringLiteral("resume"),
      QStringLiteral("Continue each PDF's newest unfinished job folder under the output folder: the pages already "
                     "written are read back, not done again. Refused when the PDF or the settings have changed since; "
                     "a PDF without an unfinished job starts a new one."));
  const QCommandLineOption skip_done(
      QStringLiteral("skip-done"),
      QStringLiteral("Skip each PDF that has a finished job folder under the output folder for the same file "
                     "(path, size, time, content) and the same settings."));
  // A new option has to be added to this list as well: the parser rejects an option it wasn't
  // given as unknown. The help lists the options in this order.
  parser.addOptions({help, version, output_dir, name, format, pages, lang, dpi, psm, oem, no_text_layer, threshold,
                     sharpen, no_grayscale, no_autocontrast, no_normalize, remove_page_numbers, no_page_texts,
                     page_images, no_job_folder, pdf, encoding, tesseract, jobs, keep_going, recursive, json, quiet, resume,
                     skip_done, verbose, to_stdout});

  // parse() only reports what it found, where process() would print and end the program itself, so
  // the caller decides how to show errors, help and version. This check comes first: an unknown
  // option beside --help gives the error and not the help.
  if (!parser.parse(arguments)) return failure(parser.errorText());
  // Help and version are answered before any value is checked, so "--help --dpi abc" still shows
  // the help. With both switches given, help wins.
  if (parser.isSet(help)) {
    CliCommand command;
    command.kind = CliCommand::Kind::help;
    command.text = parser.helpText();
    return command;
  }
  if (parser.isSet(version)) {
    CliCommand command;
    command.kind = CliCommand::Kind::version;
    command.text = QStringLiteral("toranik-cli ") + APP_VERSION;
    return command;
  }

  CliOptions options;
  // `s` refers into `options`, so all that is written through it below is part of what the
  // returned command carries.
  OcrSettings& s = options.settings;
  s = d;
  // The base name must be empty unless --name is given: check_batch takes a name that isn't empty
  // as a sign that the option was used.
  s.output_basename = QString();
  if (parser.isSet(output_dir)) {
    // A value of spaces only counts as empty and is refused. Without the option the default folder
    // from the form settings stays.
    s.output_dir = text::trimmed(parser.value(output_dir));
    if (s.output_dir.isEmpty()) return failure(QStringLiteral("--output-dir must not be empty."));
  }
  if (parser.isSet(name)) {
    // The settings carry the cleaned name, not the typed one. Whether --name fits the number of
    // inputs is checked further down, once the inputs are read.
    s.output_basename = sanitize_filename(parser.value(name));
  }
  // Returns a message when the value is not allowed, and nothing both when the option is absent
  // and when its value was accepted. The comparison is exact, letter case included, and `field` is
  // written only after it, so an absent option leaves the default in place.
  const auto pick = [&](const QCommandLineOption& option, const QStringList& allowed, QString& field) -> std::optional<QString> {
    if (!parser.isSet(option)) return std::nullopt;
    const QString value = parser.value(option);
    if (!allowed.contains(value))
      return QStringLiteral("--%1 must be one of %2, not \"%3\".").arg(option.names().back(), allowed.join(QStringLiteral(", ")), value);
    field = value;
    return std::nullopt;
  };
  // The options and fields go in as pointers because a tuple made this way copies its members:
  // `pick` would otherwise write to a copy and the setting would be lost. The order of the tuples
  // decides which error is shown when several values are wrong, with --format first.
  for (const auto& [option, allowed, field] :
       {std::tuple{&format, OUTPUT_FORMATS, &s.output_format}, std::tuple{&psm, psm_codes(), &s.psm},
        std::tuple{&oem, OEM_OPTIONS, &s.oem}, std::tuple{&encoding, ENCODINGS, &s.encoding}}) {
    if (auto wrong = pick(*option, allowed, *field)) return failure(*wrong);
  }
  // The page selection is kept as typed. A mistake in it does not give an error here.
  if (parser.isSet(pages)) s.page_spec = parser.value(pages);
  if (parser.isSet(lang)) {
    // As the form does: a blank language list means the default one.
    s.language = text::trimmed(parser.value(lang));
    if (s.language.isEmpty()) s.language = DEFAULT_LANG;
  }
  if (parser.isSet(dpi)) {
    const std::optional<int> value = whole_number(parser.value(dpi));
    // The test for an empty result has to come first, since the range tests read the value. Both
    // limits are allowed values. "300dpi" fails as no number and a number below MIN_DPI fails on
    // the range, with the same message, which quotes the text as typed.
    if (!value || *value < MIN_DPI || *value > MAX_DPI)
      return failure(QStringLiteral("--dpi must be a whole number from %1 to %2, not \"%3\".")
                         .arg(MIN_DPI)
                         .arg(MAX_DPI)
                         .arg(parser.value(dpi)));
    s.dpi = *value;
  }
  // The path is taken as typed, neither trimmed nor looked up.
  if (parser.isSet(tesseract)) s.tesseract_cmd = parser.value(tesseract);
  // Each switch from here to --no-job-folder moves its setting one way only, and its absence must
  // leave the default alone. Assigning isSet() directly would turn off a setting such as
  // `threshold` whose default is on.
  if (parser.isSet(no_text_layer)) s.try_embedded_text = false;
  if (parser.isSet(no_grayscale)) s.grayscale = false;
  if (parser.isSet(no_autocontrast)) s.autocontrast = false;
  if (parser.isSet(threshold)) s.threshold = true;
  if (parser.isSet(sharpen)) s.sharpen = true;
  if (parser.isSet(no_normalize)) s.normalize_persian_chars = false;
  if (parser.isSet(remove_page_numbers)) s.remove_page_number_lines = true;
  if (parser.isSet(no_page_texts)) s.save_page_texts = false;
  if (parser.isSet(page_images)) s.save_page_images = true;
  if (parser.isSet(no_job_folder)) s.create_job_folder = false;
  if (parser.isSet(pdf)) options.job_options.searchable_pdf = true;

  if (parser.isSet(jobs)) {
    const std::optional<int> value = whole_number(parser.value(jobs));
    // "--jobs 0" is an error and does not mean automatic. The automatic number is what
    // `pages_in_flight` holds by default, and it stays when the option is absent. No upper limit
    // is set here.
    if (!value || *value < 1)
      return failure(QStringLiteral("--jobs must be a whole number of at least 1, not \"%1\".").arg(parser.value(jobs)));
    options.job_options.pages_in_flight = *value;
  }
  // Unlike the settings above, these have no form default to keep, so they take the switch's state
  // directly and are false when it is absent.
  options.job_options.keep_going = parser.isSet(keep_going);
  options.recursive = parser.isSet(recursive);
  options.resume = parser.isSet(resume);
  options.job_options.verbose = parser.isSet(verbose);
  options.to_stdout = parser.isSet(to_stdout);
  if (options.to_stdout && parser.isSet(json))
    return failure(QStringLiteral("--stdout and --json both write to standard output; choose one."));
  // Only a format that was asked for can clash; a default other than txt is simply replaced below.
  // The test must stand before that replacement, after which the format would be txt in every
  // case. "--stdout --format txt" passes.
  if (options.to_stdout && parser.isSet(format) && s.output_format != QLatin1String("txt"))
    return failure(QStringLiteral("--stdout writes the text (txt); --format %1 cannot go with it.").arg(s.output_format));
  if (options.to_stdout) {
    // Only the text reaches standard output; plain UTF-8, since a byte-order mark would land in
    // the middle of whatever the text is piped into.
    s.output_format = QStringLiteral("txt");
    // This overrides an --encoding given beside --stdout, without a message.
    s.encoding = QStringLiteral("utf-8");
    // Page files would go into a job folder, and --stdout keeps none. Since this comes after the
    // switches are read, --page-images has no effect together with --stdout.
    s.save_page_texts = false;
    s.save_page_images = false;
  }
  options.skip_done = parser.isSet(skip_done);
  // `output` holds a single mode, so one of the two would silently win without this test. --quiet
  // may go with --stdout.
  if (parser.isSet(json) && parser.isSet(quiet)) return failure(QStringLiteral("--json and --quiet exclude each other."));
  if (parser.isSet(json)) options.output = OutputMode::json;
  if (parser.isSet(quiet)) options.output = OutputMode::quiet;

  options.inputs = parser.positionalArguments();
  if (options.inputs.isEmpty()) return failure(QStringLiteral("No PDF file or folder given."));
  // This counts arguments, so a folder is one input however many PDFs it holds. check_batch
  // repeats the test for --name on the files found.
  if (parser.isSet(name) && options.inputs.size() > 1)
    return failure(QStringLiteral("--name is for a single input; several were given."));
  if (options.to_stdout && options.inputs.size() > 1)
    return failure(QStringLiteral("--stdout is for a single input; several were given."));
  // Standard input can be read to its end only once, so a second "-" would find nothing left. One
  // "-" among other files is fine here.
  if (options.inputs.count(QStringLiteral("-")) > 1)
    return failure(QStringLiteral("- (standard input) can be given once only."));

  // Only a command line that passed all the checks above gets here, so `options` is complete
  // whenever the kind is `run`.
  CliCommand command;
  command.kind = CliCommand::Kind::run;
  command.options = std::move(options);
  return command;
}

// The order of the inputs is kept and sorting happens within one folder only: "b.pdf" and a folder
// "x" with z.pdf and a.pdf give b.pdf, x/a.pdf, x/z.pdf. Nothing removes duplicates, so a file
// given by name and again through its folder is listed twice.
QStringList collect_pdfs(const QStringList& inputs, bool recursive) {
  QStringList files;
  for (const QString& input : inputs) {
    const QFileInfo info(input);
    // This takes in paths that don't exist, "-", and files with another extension. The test for a
    // PDF name applies only to what is found inside folders.
    if (!info.isDir()) {
      files << input;
      continue;
    }
    QStringList found;
    // Files that can't be read are passed over inside a folder, though not when given by name.
    // Links to folders are followed only with `recursive`; without it the search stays in the
    // folder's top level.
    QDirIterator it(input, QDir::Files | QDir::Readable | QDir::NoDotAndDotDot,
                    recursive ? QDirIterator::Subdirectories | QDirIterator::FollowSymlinks : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
      const QString path = it.next();
      // Cleaning removes doubled separators and "." parts, for instance from a folder given as
      // "./x/". It is done before the sort so that the sort compares the paths as they are
      // returned.
      if (paths::is_pdf_name(path)) found << QDir::toNativeSeparators(QDir::cleanPath(path));
    }
    // The iterator promises no order, and without the sort the batch could run differently on
    // another system. The comparison goes by character code: "B.pdf" comes before "a.pdf", and
    // "10.pdf" before "2.pdf".
    std::sort(found.begin(), found.end());
    files << found;
  }
  // An input that is not a folder adds itself to the list, so this happens only when the inputs
  // are all folders without a PDF, or when there are none. An empty folder beside others that hold
  // PDFs passes without a message.
  if (files.isEmpty())
    throw std::invalid_argument(
        QStringLiteral("در پوشه\u200cهای داده\u200cشده هیچ فایل PDF پیدا نشد: %1\nپوشه\u200cای را بدهید که فایل\u200cهایی "
                       "با پسوند .pdf دارد، یا با --recursive زیرپوشه\u200cهای آن را هم بگردید.")
            .arg(inputs.join(QStringLiteral("، ")))
            .toStdString());
  return files;
}

// The checks compare how many files there are with settings that would give them the same output
// names. With fewer than two files nothing can clash, so the list size is tested first.
std::optional<QString> check_batch(const CliOptions& options, const QStringList& files) {
  if (files.size() < 2) return std::nullopt;
  // Reached when --name came with one folder that holds several PDFs: "--name x folder" with three
  // PDFs counts as one input in parse_cli and is stopped here with the number 3.
  if (!options.settings.output_basename.isEmpty())
    return QStringLiteral("--name is for a single PDF; the inputs hold %1.").arg(files.size());
  // The clash is between page files only, so either a job folder for each PDF or no page files at
  // all is enough to pass. --stdout turns both kinds of page file off and so never fails this
  // test.
  if (!options.settings.create_job_folder && (options.settings.save_page_texts || options.settings.save_page_images))
    return QStringLiteral("--no-job-folder with %1 PDFs would write their page files over one another; add "
                          "--no-page-texts (without --page-images), or keep the job folders.")
        .arg(files.size());
  return std::nullopt;
}
