// The program's ordinary start: the main window and the event loop.
#pragma once

#include <QWidget>

#include <functional>

class ToranikApp;

// Builds one top-level window with the main window on it, shows it and runs the event loop until the
// window is closed. `shown` (may be empty) runs once the window is up. Returns the exit status; when
// a job is still running at that point it does not return but ends the process at once.
int run_window(int& argc, char** argv, const std::function<void(QWidget& root, ToranikApp& app)>& shown = {});
