// What the window shows of a text: the same characters, with Unicode's direction isolates and marks
// around the parts that a right-to-left line would otherwise reorder. Only shown texts pass through
// here; what the job passes on and what is stored stays exactly as it was written.
#pragma once

#include <QString>

inline constexpr char16_t LRI = 0x2066;  // left-to-right isolate
inline constexpr char16_t RLI = 0x2067;  // right-to-left isolate
inline constexpr char16_t PDI = 0x2069;  // pop directional isolate
inline constexpr char16_t LRM = 0x200E;
inline constexpr char16_t RLM = 0x200F;

// True when the text holds a right-to-left letter (Persian, Arabic, Hebrew): such a text is shown as a
// right-to-left paragraph.
bool is_right_to_left(const QString& text);

// A text as shown in the log, the status line, a message box, a tooltip or the hint, line by line. A
// line that holds a right-to-left letter starts with a right-to-left mark (so that a line opening
// with a Latin word, "DPI باید ...", still reads from the right), each word's run of Latin letters,
// digits and the punctuation between them ("1-5,8,10", "9-2", "5.3.0") is isolated left to right, a
// quoted text without right-to-left letters or a quoted path («/tmp/out», «2 4») is isolated whole,
// and so is the value after ": " that ends a line when it has no right-to-left letter ("3-" as typed,
// not "-3"); a path that ends a line is shown by `display_path`. A line without such a letter is isolated
// left to right, so that English keeps its order inside a right-to-left window; in a text that has
// right-to-left lines it is put on the right-to-left side too.
QString display_text(const QString& text);

// A path as it reads in a left-to-right line: separators in path order, the right-to-left words of
// each part isolated right to left ("/data/پوشه من/گزارش نهایی.v2" keeps its parts in that order, and
// ".v2" stays at the end of its part).
QString display_path(const QString& path);

// The text without the isolates and marks that `display_text` adds, for copying what is shown. It
// cannot tell them from ones that were in the text already: those go too (U+2066..U+2069, U+200E,
// U+200F).
QString strip_display_marks(const QString& text);
