/*
 * Rebuilds a typed name one code point at a time, so the byte limit falls between code points.
 */
#include "typed_name.h"

#include <QList>

namespace omvia_ui {

namespace {

bool isDropped(char32_t c) {
  // Emoji sequences keep their zero-width joiners.
  if (c == U'\u200D') return false;
  switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
      return true;
    default:
      return false;
  }
}

}  // namespace

QString cleanName(const QString& typed, int maxBytes) {
  QString result;
  int bytes = 0;
  bool pendingSpace = false;
  for (const char32_t c : typed.toUcs4()) {
    // White space is tested before isDropped, since tabs and line breaks are control characters
    // that would otherwise vanish without leaving a space.
    if (QChar::isSpace(c)) {
      pendingSpace = !result.isEmpty();
      continue;
    }
    if (isDropped(c)) continue;
    QString next = QString::fromUcs4(&c, 1);
    if (pendingSpace) next.prepend(QLatin1Char(' '));
    bytes += int(next.toUtf8().size());
    // The pending space counts too: "ab c" with a limit of 3 gives "ab".
    if (bytes > maxBytes) break;
    result += next;
    pendingSpace = false;
  }
  return result;
}

}  // namespace omvia_ui
