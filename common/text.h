// Text helpers shared by the job, the writers and the window. "White space" everywhere in this program is the
// fixed set of 29 characters below, never the toolkit's or the C library's idea of it; lengths and
// cuts count Unicode code points.
#pragma once

#include <QString>

#include <optional>

namespace text {

// U+0009..U+000D, U+001C..U+001F, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000. Not U+200B, U+200C, U+200E or U+200F.
constexpr bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// Every white-space character lies in the BMP outside the surrogate range, so testing single UTF-16
// units is exact.
inline bool is_white_space(QChar c) noexcept { return is_white_space(char32_t(c.unicode())); }

// Removes white space at both ends.
QString trimmed(const QString& s);

// True when the text is empty after trimming.
bool is_blank(const QString& s);

// Number of code points; a surrogate pair counts once, an unpaired surrogate counts once.
qsizetype code_point_count(const QString& s);

// Number of code points that are not white space.
qsizetype non_white_space_count(const QString& s);

// The first `n` code points of `s`, never splitting a surrogate pair.
QString left_code_points(const QString& s, qsizetype n);

// Persian (U+06F0..U+06F9) and Arabic-Indic (U+0660..U+0669) digits become ASCII digits, so that the
// page list and the DPI box read them as typed. Other scripts' digits are left alone and so fail as
// numbers later: a number in fullwidth digits is more likely a paste accident than an intent.
QString ascii_digits(QString s);

// A whole number as a user writes it: an optional "+" or "-" directly followed by one or more
// digits (ASCII, Persian or Arabic-Indic), nothing else: "300", "۳۰۰", "-2", not "3e2", "300dpi",
// "2 4" or "". The digits are kept as a text, without leading zeros ("0" for zero), so that a number
// of any length can still be compared; value() is the number when it fits an int.
struct WholeNumber {
  bool negative = false;
  QString digits;
  std::optional<int> value() const;
};
std::optional<WholeNumber> parse_whole_number(const QString& s);

}  // namespace text
