import QtQuick
import Quenlo
import QtQuick.Layouts

// The 1-point line between the window's sections.
Rectangle {
    Layout.fillWidth: true
    Layout.preferredHeight: 1
    implicitHeight: 1
    color: DarkUI.divider
}
