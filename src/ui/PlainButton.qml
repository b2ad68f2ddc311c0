import QtQuick
import Quenlo
import QtQuick.Controls

// A button in plain style: only its content is drawn, dimmed while pressed. Tab reaches it and
// Space presses it; a ring shows keyboard focus. A screen reader names it by its text and reads
// the tooltip as its description; without a text the tooltip is its name.
AbstractButton {
    id: button

    property string tip
    // How far the content dims while the button is held down.
    property real pressedOpacity: 0.7
    property alias focusRing: ring

    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : ViewSupport.disabledOpacity
    Accessible.name: text !== "" ? text : tip
    Accessible.description: text !== "" ? tip : ""

    Binding {
        target: button.contentItem
        property: "opacity"
        value: button.pressed ? button.pressedOpacity : 1
    }

    Tip {
        text: button.tip
        visible: button.tip !== "" && button.hovered && !button.pressed
    }

    FocusRing {
        id: ring

        visible: button.visualFocus
    }
}
