/*
 * Walks a chain of nested failures from the outermost step inwards, to build either a multi-line
 * text or one class name. Both functions rethrow the pointer to learn its type, then go on with
 * the nested one until a failure other than JobStepError, or a null pointer, ends the loop.
 */
#include "common/errors.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <vector>

namespace {

QString demangled(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle allocates with malloc, so the deleter must be free; if it fails, the mangled
  // name is used.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                              std::free);
  return QString::fromUtf8(status == 0 && name ? name.get() : type.name());
}

}  // namespace

QString diagnostic_text(std::exception_ptr failure) {
  std::vector<QString> steps;
  QString last;
  while (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const JobStepError& step) {
      steps.push_back(QString::fromUtf8(step.what()));
      // The handler keeps the caught exception alive, so `step` stays usable after `failure` is
      // overwritten.
      failure = step.nested_ptr();
      if (!failure) last = QStringLiteral("JobStepError: ") + QString::fromUtf8(step.what());
    } catch (const std::exception& e) {
      last = demangled(typeid(e)) + QStringLiteral(": ") + QString::fromUtf8(e.what());
      failure = nullptr;
    } catch (...) {
      last = QStringLiteral("unknown failure");
      failure = nullptr;
    }
  }
  QString out = QStringLiteral("Failure (most recent step last):\n");
  for (const QString& step : steps) out += QStringLiteral("  in ") + step + QLatin1Char('\n');
  out += last;
  return out;
}

QString failure_kind(std::exception_ptr failure) {
  QString kind = QStringLiteral("unknown failure");
  while (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const JobStepError& step) {
      // Provisional: a standard exception further down the chain overwrites it.
      kind = QStringLiteral("JobStepError");
      failure = step.nested_ptr();
    } catch (const std::exception& e) {
      kind = demangled(typeid(e));
      failure = nullptr;
    } catch (...) {
      failure = nullptr;
    }
  }
  return kind;
}
