import QtQuick
import Quenlo

// The toolbar's icon button for previous, play/pause and next. The prominent one (play/pause) is
// wider, blue, with a larger white icon.
FacedButton {
    id: button

    // The name of the icon shown.
    required property string iconName
    property bool prominent: false

    implicitWidth: prominent ? 42 : 34
    implicitHeight: 34
    face: prominent ? DarkUI.blue : DarkUI.raised

    contentItem: Item {
        Icon {
            objectName: "transportIcon"
            anchors.centerIn: parent
            name: button.iconName
            pointSize: button.prominent ? 17 : 15
            color: button.prominent ? "white" : DarkUI.bright
        }
    }
}
