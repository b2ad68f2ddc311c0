import QtQuick
import Quenlo

// Marks the control that has keyboard focus. Callers show it only for focus that came from the
// keyboard, so a mouse user never sees it.
Rectangle {
    // Distance from the control's edges outwards; negative draws inside them.
    property real outset: 3

    anchors.fill: parent
    anchors.margins: -outset
    color: "transparent"
    border.width: 2
    border.color: DarkUI.blue
}
