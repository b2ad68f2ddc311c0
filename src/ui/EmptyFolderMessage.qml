import QtQuick
import Quenlo

// Stands in for the list while the folder holds no songs (or no folder is open).
Item {
    id: message

    required property MusicPlayer player

    implicitWidth: content.implicitWidth
    implicitHeight: content.implicitHeight

    Column {
        id: content

        anchors.centerIn: parent
        spacing: 12

        Icon {
            objectName: "emptyIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            name: "music.note.list"
            pointSize: 33
            color: DarkUI.muted
        }

        Text {
            objectName: "emptyText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: message.player.folderURL.toString() === "" ? "Open a folder to play music" : "No audio files found"
            font.pixelSize: 13
            color: DarkUI.muted
        }

        PlainButton {
            id: openButton

            objectName: "emptyOpenFolderButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Open Folder"
            onClicked: message.player.chooseFolder()

            contentItem: Text {
                text: openButton.text
                font.pixelSize: 13
                color: DarkUI.blue
            }
        }
    }
}
