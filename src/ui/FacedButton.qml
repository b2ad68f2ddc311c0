import QtQuick
import Quenlo
import QtQuick.Controls

// A plain button (no bezel of its own) on a rounded face, with a tooltip that is also its
// accessible name. Disabled, it is dimmed and ignores clicks.
AbstractButton {
    id: button

    property string tip
    property color face: DarkUI.raised
    property real cornerRadius: 7

    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    opacity: enabled ? 1 : ViewSupport.disabledOpacity
    Accessible.name: tip !== "" ? tip : text

    Tip {
        text: button.tip
        visible: button.tip !== "" && button.hovered
    }

    background: Rectangle {
        radius: button.cornerRadius
        color: button.pressed ? Qt.lighter(button.face, 1.25) : button.face
    }
}
