// What the window shows of a failed job: a Persian sentence for the user, and the technical details.
#pragma once

#include <QString>

#include <exception>

struct FailureText {
  QString text;     // what the error box says
  QString details;  // behind the box's details button and in the log; "" when there are none
};

// A failure meant for the user (UserVisibleError) is its message alone. A failure that comes from what
// the user chose or typed (a page selection that is no number, a folder that cannot be written, a
// missing, damaged or locked PDF) is its own Persian message,
// with the diagnostic text (the chain of steps) as details. Anything else (an engine that crashed,
// a fault of the program) is the diagnostic text itself.
FailureText failure_text(std::exception_ptr failure);
