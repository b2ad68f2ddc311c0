import QtQuick
import Quenlo

// A named icon sized by a font size (points) and coloured like text.
Item {
    id: icon

    required property string name
    property color color: DarkUI.bright
    property real pointSize: 13

    readonly property int side: Math.round(pointSize * 1.2)

    // Always `side` points square: the image's own size in points need not be whole at 150 %,
    // and a layout would round it up.
    implicitWidth: side
    implicitHeight: side
    Accessible.ignored: true

    Image {
        anchors.fill: parent
        // Hex digits without "#", which a URL would take for a fragment.
        source: "image://icon/" + icon.name + "?" + icon.color.toString().slice(-6)
        // In points: Qt asks the provider for this times the screen's pixel ratio, so the icon is
        // rendered at the desktop's density and stays sharp.
        sourceSize: Qt.size(icon.side, icon.side)
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
}
