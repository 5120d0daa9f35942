#include "outside_text.h"

#include <algorithm>
#include <string>

namespace omvia::app {
namespace {

// One character of `text` starting at `at`: its code point and how many
// UTF-16 units it takes (an unpaired surrogate is a character of its own).
struct Character {
  char32_t code;
  qsizetype width;
};

Character characterAt(QStringView text, qsizetype at) {
  if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
    return {QChar::surrogateToUcs4(text[at], text[at + 1]), 2};
  }
  return {text[at].unicode(), 1};
}

bool mustEscape(char32_t code) {
  switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return true;
    default:
      return false;
  }
}

void appendEscaped(QString& out, char32_t code) {
  const auto value = static_cast<uint>(code);
  if (code <= 0xFF) {
    out += QStringLiteral("\\x%1").arg(value, 2, 16, QLatin1Char('0'));
  } else if (code <= 0xFFFF) {
    out += QStringLiteral("\\u%1").arg(value, 4, 16, QLatin1Char('0'));
  } else {
    out += QStringLiteral("\\U%1").arg(value, 8, 16, QLatin1Char('0'));
  }
}

}  // namespace

QString capText(const QString& text, qsizetype maxChars) {
  qsizetype at = 0;
  for (qsizetype kept = 0; at < text.size() && kept < maxChars; ++kept) at += characterAt(text, at).width;
  return at == text.size() ? text : text.left(at);
}

QString logText(QStringView text, qsizetype maxChars) {
  QString out;
  out.reserve(std::min(text.size(), maxChars) + 8);
  qsizetype at = 0;
  for (qsizetype kept = 0; at < text.size() && kept < maxChars; ++kept) {
    const Character c = characterAt(text, at);
    if (c.code == U'\\') {
      out += QStringLiteral("\\\\");
    } else if (mustEscape(c.code)) {
      appendEscaped(out, c.code);
    } else {
      out += text.mid(at, c.width);
    }
    at += c.width;
  }
  if (at < text.size()) out += QChar(0x2026);
  return out;
}

QString logText(const std::string& utf8, qsizetype maxChars) {
  // Only what can be kept is decoded, so a megabyte of name costs nothing: at
  // most four bytes a character, and one character more to see the cut.
  const auto bytes = std::min(utf8.size(), static_cast<std::size_t>(maxChars + 1) * 4);
  return logText(QStringView(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(bytes))), maxChars);
}

}  // namespace omvia::app
