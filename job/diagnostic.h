// Turning a failure that is not meant for the user into a diagnostic text.
#pragma once

#include <QString>

#include <exception>
#include <stdexcept>
#include <string>

// A step of the job that a failure passed through; it carries the lower failure as nested exception.
class JobStepError : public std::runtime_error, public std::nested_exception {
 public:
  explicit JobStepError(const std::string& step) : std::runtime_error(step) {}
};

// Several lines: the chain of steps that led to the failure, outermost first, and last the failure's
// kind and message.
QString diagnostic_text(std::exception_ptr failure);
