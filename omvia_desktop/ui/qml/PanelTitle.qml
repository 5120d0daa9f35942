import QtQuick

// The heading of a side panel.
OmviaText {
    role: "title2"
    Accessible.role: Accessible.Heading
}
