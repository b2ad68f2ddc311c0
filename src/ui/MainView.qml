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

    // The smallest size that holds every section whole: at least 500 by 300, more when the sections
    // need it (the list area keeps room for the empty-folder message), and the equalizer's area on
    // top while it is shown. Not animated: the window grows to it at once.
    readonly property real minimumWidth: 500
    readonly property real minimumHeight: Math.max(300, sections.implicitHeight - equalizerArea.Layout.preferredHeight)
                                          + (model.eqVisible ? equalizerArea.shownHeight : 0)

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
        id: sections

        anchors.fill: parent
        spacing: 0

        Toolbar {
            id: toolbar

            Layout.fillWidth: true
            player: model
        }

        // The equalizer panel and its divider slide in and out with the "EQ" button.
        Item {
            id: equalizerArea

            readonly property real shownHeight: equalizerPanel.implicitHeight + 1

            objectName: "equalizerArea"
            Layout.fillWidth: true
            Layout.preferredHeight: model.eqVisible ? shownHeight : 0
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

        // The list, or the message in its place; never smaller than the message.
        Item {
            id: listArea

            objectName: "listArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: emptyFolderMessage.implicitHeight
            implicitHeight: emptyFolderMessage.implicitHeight

            Loader {
                anchors.fill: parent
                active: trackList.count > 0
                sourceComponent: songList
            }

            EmptyFolderMessage {
                id: emptyFolderMessage

                objectName: "emptyFolderMessage"
                anchors.fill: parent
                visible: trackList.count === 0
                player: model
            }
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

    onOnScreenChanged: alert.follow()

    ErrorAlert {
        id: alert

        objectName: "errorAlert"
        parent: mainView
        player: model
    }
}
