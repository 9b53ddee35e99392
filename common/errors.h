// The failures of a job: the one meant for the user, the steps a failure passed through, and the
// diagnostic text of a failure that is not meant for the user.
#pragma once

#include <QString>

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

// A failure whose message is complete and is shown to the user exactly as written.
class UserVisibleError : public std::runtime_error {
 public:
  explicit UserVisibleError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const noexcept { return message_; }

 private:
  QString message_;
};

// A step of the job that a failure passed through; it carries the lower failure as nested exception.
class JobStepError : public std::runtime_error, public std::nested_exception {
 public:
  explicit JobStepError(const std::string& step) : std::runtime_error(step) {}
};

// Several lines: the chain of steps that led to the failure, outermost first, and last the failure's
// kind and message.
QString diagnostic_text(std::exception_ptr failure);

// The class name of the failure at the bottom of the chain of steps ("UserVisibleError",
// "PdfError", "FileSystemError", "EngineTimeoutError", ...), for scripts that sort failures.
QString failure_kind(std::exception_ptr failure);

// Runs one step of the job. A failure meant for the user passes unchanged; any other failure gets
// the step's name put around it, so that the diagnostic text can tell where the job was.
template <typename Fn>
auto job_step(const std::string& name, Fn&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const UserVisibleError&) {
    throw;
  } catch (...) {
    std::throw_with_nested(JobStepError("run_ocr_job: " + name));
  }
}
