import QtQuick
import Quenlo
import QtQuick.Layouts

// The bar above the list: how many songs, which folder, and a rescan.
Rectangle {
    id: header

    required property MusicPlayer player
    required property int trackCount

    readonly property bool hasFolder: player.folderURL.toString() !== ""

    color: DarkUI.background
    implicitHeight: 37

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 15
        anchors.rightMargin: 15
        spacing: 9

        Text {
            objectName: "songsCaption"
            text: "SONGS"
            font.pixelSize: 10
            font.weight: Font.DemiBold
            font.letterSpacing: 1.2
            color: DarkUI.muted
        }

        MonoLabel {
            objectName: "songCount"
            text: header.trackCount
        }

        // Takes the flexible space itself, right-aligned, so a long name is cut short in place.
        Text {
            objectName: "folderText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignRight
            text: ViewSupport.folderText(header.player.folderURL, header.player.includeSubfolders)
            font.pixelSize: 11
            color: DarkUI.muted
            elide: Text.ElideMiddle
            maximumLineCount: 1
        }

        PlainButton {
            id: refreshButton

            objectName: "refreshButton"
            tip: "Refresh folder"
            enabled: header.hasFolder
            onClicked: header.player.reloadFolder()

            contentItem: Icon {
                name: "arrow.clockwise"
                pointSize: 11
                color: DarkUI.muted
            }
        }
    }
}
