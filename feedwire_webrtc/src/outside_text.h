// Text that came from outside (a phone's name or device id, an error that
// quotes received data): cut to a bounded length, and made fit for one line
// of the receiver's log or console, where it can neither break the line, nor
// forge another "omvia: " line, nor send terminal escape sequences, nor flood
// the log.
#pragma once

#include <QString>
#include <QStringView>

#include <string>

namespace omvia::app {

// Longest text, in characters, that one logged value keeps by default.
inline constexpr qsizetype kLogTextChars = 64;

// The first `maxChars` characters of `text`; a character outside the Basic
// Multilingual Plane (a surrogate pair) is never split.
QString capText(const QString& text, qsizetype maxChars);

// For the log: control characters (C0, DEL, C1), invisible format
// characters (direction overrides and isolates, zero-width characters), line
// and paragraph separators and unpaired surrogates are written as "\xNN",
// "\uNNNN" or "\UNNNNNNNN"; a backslash becomes "\\", so every escape reads
// back unambiguously. Text longer than `maxChars` characters is cut there
// and ends with "…".
QString logText(QStringView text, qsizetype maxChars = kLogTextChars);
// The same for UTF-8 text (invalid sequences read as U+FFFD).
QString logText(const std::string& utf8, qsizetype maxChars = kLogTextChars);

}  // namespace omvia::app
