pragma Singleton
import QtQuick

// The window's fixed dark palette (sRGB, opaque).
QtObject {
    readonly property color background: Qt.rgba(0.075, 0.075, 0.08, 1)
    readonly property color panel: Qt.rgba(0.125, 0.125, 0.132, 1)
    readonly property color raised: Qt.rgba(0.165, 0.165, 0.175, 1)
    readonly property color divider: Qt.rgba(0.23, 0.23, 0.245, 1)
    readonly property color muted: Qt.rgba(0.58, 0.59, 0.62, 1)
    readonly property color bright: Qt.rgba(0.95, 0.96, 0.97, 1)
    readonly property color blue: Qt.rgba(0.23, 0.49, 0.95, 1)
}
