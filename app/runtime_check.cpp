#include "app/runtime_check.h"

#include <stdexcept>

void run_runtime_check(const QString&) { throw std::runtime_error("not built yet"); }
