import QtQuick
import Quenlo

// The toolbar's icon button for previous, play/pause and next. The prominent one (play/pause) is
// wider, blue, with a larger white icon. A plain item around the button, because a button's own
// `icon` and `action` mean something else.
Item {
    id: transport

    // The name of the icon shown.
    required property string icon
    property string tip
    property bool prominent: false
    // Run when the button is pressed.
    property var action: function () {}

    implicitWidth: prominent ? 42 : 34
    implicitHeight: 34
    Accessible.ignored: true

    FacedButton {
        id: button

        objectName: "transportFace"
        anchors.fill: parent
        tip: transport.tip
        face: transport.prominent ? DarkUI.blue : DarkUI.raised
        onClicked: transport.action()

        contentItem: Item {
            Icon {
                objectName: "transportIcon"
                anchors.centerIn: parent
                name: transport.icon
                pointSize: transport.prominent ? 17 : 15
                color: transport.prominent ? "white" : DarkUI.bright
            }
        }
    }
}
