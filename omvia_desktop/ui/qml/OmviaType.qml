pragma Singleton
import QtQuick

// The text styles: size and line height in logical pixels, and weight, in the
// first installed family of the fallback list. Glyphs the family lacks
// (Arabic, CJK, Thai, ...) come from the system's fallback fonts.
QtObject {
    readonly property var families: ["Inter", "Segoe UI Variable Text", "Segoe UI", "Roboto", "Helvetica Neue"]
    readonly property string family: {
        const installed = Qt.fontFamilies();
        for (const name of families)
            if (installed.indexOf(name) >= 0)
                return name;
        return "";
    }

    readonly property var largeTitle: ({ size: 26, lineHeight: 32, weight: 700 })
    readonly property var title2: ({ size: 17, lineHeight: 22, weight: 600 })
    readonly property var headline: ({ size: 13, lineHeight: 16, weight: 700 })
    readonly property var subhead: ({ size: 12, lineHeight: 15, weight: 400 })
    readonly property var body: ({ size: 13, lineHeight: 16, weight: 400 })
    readonly property var footnote: ({ size: 11, lineHeight: 14, weight: 400 })
    // The sizes of the same roles on phones.
    readonly property var mobile: ({
        subhead: { size: 15, lineHeight: 20, weight: 400 },
        body: { size: 17, lineHeight: 22, weight: 400 },
        footnote: { size: 13, lineHeight: 18, weight: 400 }
    })

    function role(name, desktop) {
        if (desktop === false && mobile[name] !== undefined)
            return mobile[name];
        return this[name];
    }
}
