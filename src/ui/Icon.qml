import QtQuick
import Quenlo

// A named icon sized by a font size (points) and coloured like text.
Image {
    id: icon

    required property string name
    property color color: DarkUI.bright
    property real pointSize: 13

    readonly property int side: Math.round(pointSize * 1.2)
    // Rendered at the screen's own pixel density, so the icon stays sharp when the desktop scales.
    readonly property real density: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1

    // Hex digits without "#", which a URL would take for a fragment.
    source: "image://icon/" + name + "?" + color.toString().slice(-6)
    sourceSize: Qt.size(Math.ceil(side * density), Math.ceil(side * density))
    width: side
    height: side
    fillMode: Image.PreserveAspectFit
    smooth: true
    Accessible.ignored: true
}
