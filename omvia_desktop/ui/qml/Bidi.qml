pragma Singleton
import QtQuick

// Paragraph direction for texts that may begin with a word in Latin letters
// ("USB: …", "Omvia …"): in a right-to-left language they still read as a
// right-to-left paragraph, so punctuation and word order come out right.
// ltr() keeps numbers, PINs and addresses left to right even inside a
// right-to-left paragraph: it brackets them with left-to-right marks, which
// Qt's text layout honours (it does not honour the isolates U+2066…U+2069).
QtObject {
    function ltr(text) {
        return text.length > 0 ? "\u200E" + text + "\u200E" : text;
    }
    function paragraph(text) {
        return strings.rightToLeft && text.length > 0 ? "\u200F" + text : text;
    }
}
