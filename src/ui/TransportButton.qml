import QtQuick

// The toolbar's icon button for previous, play/pause and next. The prominent one (play/pause) is
// wider, blue, with a larger white icon.
FacedButton {
    id: button

    required property string icon
    property bool prominent: false
    // Run when the button is pressed.
    property var action: function () {}

    implicitWidth: prominent ? 42 : 34
    implicitHeight: 34
    face: prominent ? DarkUI.blue : DarkUI.raised
    onClicked: action()

    contentItem: Item {
        Icon {
            objectName: "transportIcon"
            anchors.centerIn: parent
            name: button.icon
            pointSize: button.prominent ? 17 : 15
            color: button.prominent ? "white" : DarkUI.bright
        }
    }
}
