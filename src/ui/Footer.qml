import QtQuick
import Quenlo
import QtQuick.Layouts

// The status bar: a dot and a word for the playing state, the product's name at the right.
Rectangle {
    id: footer

    required property MusicPlayer player

    color: DarkUI.panel
    implicitHeight: 28

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 15
        anchors.rightMargin: 15
        spacing: 8

        Rectangle {
            objectName: "statusDot"
            implicitWidth: 6
            implicitHeight: 6
            radius: 3
            color: footer.player.isPlaying ? DarkUI.blue : DarkUI.muted
        }

        MonoLabel {
            objectName: "statusText"
            text: footer.player.isPlaying ? "PLAYING" : "READY"
            font.weight: Font.Medium
        }

        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }

        MonoLabel {
            objectName: "productName"
            text: "Quenlo"
            font.weight: Font.Medium
        }
    }
}
