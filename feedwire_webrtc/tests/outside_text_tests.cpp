/*
 * Checks the two functions that tame text before it is logged or kept: logText escapes and
 * shortens it to one harmless-looking line, while capText only shortens it. Both count whole
 * characters, so a surrogate pair is kept or dropped as one.
 */
#include <gtest/gtest.h>

#include <string>

#include "outside_text.h"

using omvia::app::capText;
using omvia::app::logText;

namespace {

TEST(LogText, EscapesEverythingThatCouldBreakOrForgeALine) {
  struct Case {
    const char* what;
    QString text;
    QString logged;
  };
  const Case cases[] = {
      {"plain text and non-Latin names stay", QStringLiteral("Pixel 8 Pro – Ayşe's 📱"),
       QStringLiteral("Pixel 8 Pro – Ayşe's 📱")},
      {"a new line cannot start a forged line", QStringLiteral("x\nomvia: pairing omvia://evil"),
       QStringLiteral("x\\x0aomvia: pairing omvia://evil")},
      {"carriage return and tab", QStringLiteral("a\rb\tc"), QStringLiteral("a\\x0db\\x09c")},
      {"terminal escape sequence", QStringLiteral("\x1b[2J\x1b]0;title\x07"),
       QStringLiteral("\\x1b[2J\\x1b]0;title\\x07")},
      {"DEL and a C1 control", QStringLiteral("a\x7f") + QChar(0x9b) + QStringLiteral("31m"),
       QStringLiteral("a\\x7f\\x9b31m")},
      {"line and paragraph separators", QString(QChar(0x2028)) + QChar(0x2029), QStringLiteral("\\u2028\\u2029")},
      {"direction override and zero-width space", QString(QChar(0x202e)) + QStringLiteral("gpj.exe") + QChar(0x200b),
       QStringLiteral("\\u202egpj.exe\\u200b")},
      {"a format character outside the first plane", QString::fromUcs4(U"a\U000E0041"),
       QStringLiteral("a\\U000e0041")},
      {"an unpaired surrogate", QString(QChar(0xd800)) + QStringLiteral("x"), QStringLiteral("\\ud800x")},
      {"a backslash cannot fake an escape", QStringLiteral("\\x0a"), QStringLiteral("\\\\x0a")},
      {"empty", QString(), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(logText(c.text), c.logged);
    // An unpaired surrogate has no UTF-8 form and would not survive the conversion, so that row is
    // checked through the QString overload only.
    if (c.text.isValidUtf16()) EXPECT_EQ(logText(c.text.toStdString()), c.logged);
  }
}

TEST(LogText, CutsLongTextWithoutSplittingACharacter) {
  struct Case {
    QString text;
    qsizetype maxChars;
    QString logged;
  };
  const QString faces = QString::fromUcs4(U"😀😀😀😀");
  // The limit counts characters of the input, neither UTF-16 units nor escaped output. Four faces
  // are eight units yet fit a limit of 4, and two of three new lines give eight output characters
  // before the mark. Text exactly at the limit gets no mark.
  const Case cases[] = {
      {QStringLiteral("abcdef"), 6, QStringLiteral("abcdef")},
      {QStringLiteral("abcdefg"), 6, QStringLiteral("abcdef…")},
      {faces, 4, faces},
      {faces, 3, QString::fromUcs4(U"😀😀😀…")},
      {QStringLiteral("\n\n\n"), 2, QStringLiteral("\\x0a\\x0a…")},
  };
  for (const Case& c : cases) EXPECT_EQ(logText(c.text, c.maxChars), c.logged) << c.text.toStdString();

  // A megabyte of name logs as the default 64 characters and the cut mark.
  const std::string huge(1 << 20, 'n');
  EXPECT_EQ(logText(huge), QString(64, QLatin1Char('n')) + QChar(0x2026));
  // Invalid UTF-8 reads as replacement characters.
  EXPECT_EQ(logText(std::string("a\xff")), QStringLiteral("a") + QChar(0xfffd));
}

TEST(CapText, KeepsTheFirstCharactersWhole) {
  const QString faces = QString::fromUcs4(U"😀😀😀");
  // Unlike logText, capText adds no mark where it cuts, and a limit of 0 gives an empty string.
  EXPECT_EQ(capText(QStringLiteral("Pixel"), 64), "Pixel");
  EXPECT_EQ(capText(QStringLiteral("Pixel"), 3), "Pix");
  EXPECT_EQ(capText(faces, 2), QString::fromUcs4(U"😀😀"));
  EXPECT_EQ(capText(faces, 0), QString());
  EXPECT_EQ(capText(QString(100000, QLatin1Char('x')), 64).size(), 64);
}

}  // namespace
