import QtQuick
import Quenlo
import QtQuick.Controls

// A plain button on a rounded face that lightens while pressed.
PlainButton {
    id: button

    property color face: DarkUI.raised
    property real cornerRadius: 7

    pressedOpacity: 1
    focusRing.radius: cornerRadius + focusRing.outset

    background: Rectangle {
        radius: button.cornerRadius
        color: button.pressed ? Qt.lighter(button.face, 1.25) : button.face
    }
}
