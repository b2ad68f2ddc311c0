import QtQuick
import Quenlo
import QtQuick.Layouts

// One track of the list; a click anywhere on it loads and plays that track. The list's keyboard
// cursor gives a row focus, which the ring shows; Space then presses it.
PlainButton {
    id: row

    required property MusicPlayer player
    required property int index
    required property string title
    required property string artist
    required property string album
    required property string details
    required property string displayTitle
    required property string fileType
    required property string filePath

    readonly property bool isCurrent: player.currentIndex !== undefined && player.currentIndex === index

    implicitHeight: details !== "" ? 48 : 34
    leftPadding: 12
    rightPadding: 12
    topPadding: 0
    bottomPadding: 0
    // Only the list's keyboard cursor focuses a row; Tab stops at the list.
    focusPolicy: Qt.NoFocus
    tip: displayTitle + "\n" + filePath
    onClicked: player.loadTrack(index, true)
    focusRing.outset: -1
    focusRing.visible: activeFocus
    Accessible.name: [title, artist, album].filter(text => text !== "").join(", ")
    Accessible.description: filePath
    Accessible.selectable: true
    Accessible.selected: isCurrent

    background: Rectangle {
        objectName: "rowBackground"
        color: row.isCurrent ? Qt.rgba(DarkUI.blue.r, DarkUI.blue.g, DarkUI.blue.b, 0.19)
                             : row.index % 2 === 1 ? Qt.rgba(DarkUI.panel.r, DarkUI.panel.g, DarkUI.panel.b, 0.5) : DarkUI.background
    }

    contentItem: RowLayout {
        spacing: 12

        MonoLabel {
            objectName: "rowNumber"
            Layout.preferredWidth: 28
            horizontalAlignment: Text.AlignRight
            text: ViewSupport.rowNumber(row.index)
            font.pixelSize: 11
            color: row.isCurrent ? DarkUI.blue : DarkUI.muted
        }

        Item {
            Layout.preferredWidth: 16
            Layout.preferredHeight: rowIcon.height

            Icon {
                id: rowIcon

                objectName: "rowIcon"
                anchors.centerIn: parent
                name: row.isCurrent && row.player.isPlaying ? "speaker.wave.2.fill" : "music.note"
                pointSize: 11
                color: row.isCurrent ? DarkUI.blue : DarkUI.muted
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            spacing: 3

            Text {
                objectName: "rowTitle"
                Layout.fillWidth: true
                text: row.title
                font.pixelSize: 12
                font.weight: row.isCurrent ? Font.DemiBold : Font.Normal
                color: DarkUI.bright
                elide: Text.ElideRight
                maximumLineCount: 1
            }

            Text {
                objectName: "rowDetails"
                Layout.fillWidth: true
                visible: row.details !== ""
                text: row.details
                font.pixelSize: 11
                color: DarkUI.muted
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }

        MonoLabel {
            objectName: "rowFileType"
            text: row.fileType
        }
    }
}
