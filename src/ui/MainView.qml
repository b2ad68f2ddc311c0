import QtQuick
import Quenlo
import QtQuick.Layouts

// The window's content: it owns the one player model, keeps the playback time fresh and stacks
// the sections from the toolbar down to the footer.
Rectangle {
    id: mainView

    // What the model talks to (settings, sound output, desktop): handed in by whoever shows the view.
    required property PlayerServicesSource services

    readonly property alias player: model

    readonly property bool onScreen: Window.window !== null

    color: DarkUI.background
    implicitWidth: 640
    implicitHeight: 560

    // Starts once it has its services, when the view's creation completes: before the first frame.
    MusicPlayer {
        id: model

        services: mainView.services
    }

    TrackListModel {
        id: trackList

        player: model
    }

    Timer {
        id: ticker

        interval: 300
        repeat: true
        running: true
        onTriggered: model.refreshPlaybackTime()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Toolbar {
            id: toolbar

            Layout.fillWidth: true
            player: model
            trackCount: trackList.count
        }

        // The equalizer panel and its divider slide in and out with the "EQ" button.
        Item {
            id: equalizerArea

            objectName: "equalizerArea"
            Layout.fillWidth: true
            Layout.preferredHeight: model.eqVisible ? equalizerPanel.implicitHeight + 1 : 0
            visible: Layout.preferredHeight > 0
            opacity: model.eqVisible ? 1 : 0
            clip: true

            Behavior on Layout.preferredHeight {
                NumberAnimation {
                    duration: 150
                    easing.type: Easing.InOutQuad
                }
            }
            Behavior on opacity {
                NumberAnimation {
                    duration: 150
                    easing.type: Easing.InOutQuad
                }
            }

            Divider {
                id: equalizerDivider

                width: parent.width
            }
            EqualizerPanel {
                id: equalizerPanel

                objectName: "equalizerPanel"
                y: 1
                width: parent.width
                player: model
            }
        }

        Divider {}

        SongHeader {
            id: songHeader

            objectName: "songHeader"
            Layout.fillWidth: true
            player: model
            trackCount: trackList.count
        }

        Divider {}

        Loader {
            id: listArea

            objectName: "listArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: trackList.count > 0 ? songList : emptyFolderMessage
        }

        Divider {}

        Footer {
            id: footer

            objectName: "footer"
            Layout.fillWidth: true
            player: model
        }
    }

    Component {
        id: songList

        SongList {
            objectName: "songList"
            player: mainView.player
            model: trackList
        }
    }

    Component {
        id: emptyFolderMessage

        EmptyFolderMessage {
            objectName: "emptyFolderMessage"
            player: mainView.player
        }
    }

    onOnScreenChanged: alert.follow()

    ErrorAlert {
        id: alert

        objectName: "errorAlert"
        parent: mainView
        player: model
    }
}
