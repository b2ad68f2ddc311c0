import QtQuick
import Quenlo
import QtQuick.Controls
import QtQuick.Layouts

// The top section: folder, transport, equalizer switch and volume above the now-playing row.
Rectangle {
    id: toolbar

    required property MusicPlayer player

    color: DarkUI.panel
    implicitHeight: rows.implicitHeight + 24
    implicitWidth: rows.implicitWidth + 28

    ColumnLayout {
        id: rows

        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 11

        RowLayout {
            objectName: "controlRow"
            Layout.fillWidth: true
            spacing: 8

            FacedButton {
                id: openFolderButton

                objectName: "openFolderButton"
                tip: ViewSupport.openFolderTip
                text: "Open Folder"
                implicitHeight: 34
                implicitWidth: openFolderLabel.implicitWidth + 20
                onClicked: toolbar.player.chooseFolder()

                contentItem: Item {
                    Row {
                        id: openFolderLabel

                        anchors.centerIn: parent
                        spacing: 5

                        Icon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "folder"
                            pointSize: 12
                            color: DarkUI.bright
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: openFolderButton.text
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: DarkUI.bright
                        }
                    }
                }

                Shortcut {
                    sequence: StandardKey.Open
                    onActivated: toolbar.player.chooseFolder()
                }
            }

            TransportButton {
                objectName: "previousButton"
                iconName: "backward.end.fill"
                tip: "Previous"
                enabled: toolbar.player.canGoPrevious
                onClicked: toolbar.player.previous()
            }

            TransportButton {
                objectName: "playPauseButton"
                iconName: toolbar.player.isPlaying ? "pause.fill" : "play.fill"
                tip: toolbar.player.isPlaying ? "Pause" : "Play"
                prominent: true
                enabled: toolbar.player.canPlay
                onClicked: toolbar.player.togglePlayback()
            }

            TransportButton {
                objectName: "nextButton"
                iconName: "forward.end.fill"
                tip: "Next"
                enabled: toolbar.player.canGoNext
                onClicked: toolbar.player.next()
            }

            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 10
            }

            FacedButton {
                id: eqButton

                objectName: "eqButton"
                tip: "Show or hide equalizer"
                text: "EQ"
                implicitWidth: 34
                implicitHeight: 34
                // A toggle, so that a screen reader tells whether the panel is shown.
                checkable: true
                checked: toolbar.player.eqVisible
                onToggled: toolbar.player.eqVisible = checked
                Accessible.checkable: true
                Accessible.checked: checked

                contentItem: Text {
                    objectName: "eqText"
                    text: eqButton.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 11
                    font.weight: Font.Bold
                    color: toolbar.player.eqVisible ? DarkUI.blue : DarkUI.bright

                    Behavior on color {
                        ColorAnimation {
                            duration: 150
                            easing.type: Easing.InOutQuad
                        }
                    }
                }
            }

            Icon {
                objectName: "volumeIcon"
                name: "speaker.fill"
                pointSize: 11
                color: DarkUI.muted
            }

            DarkSlider {
                objectName: "volumeSlider"
                Layout.preferredWidth: 94
                tip: "Volume"
                valueText: Math.round(value * 100) + " %"
                from: 0
                to: 1
                keyStep: 0.05
                value: toolbar.player.volume
                onMoved: toolbar.player.volume = value
            }
        }

        RowLayout {
            objectName: "nowPlayingRow"
            Layout.fillWidth: true
            spacing: 10

            Item {
                id: titleBlock

                objectName: "titleBlock"
                readonly property string tip: toolbar.player.hasTrack ? toolbar.player.currentTrack.displayTitle
                                                                      : "No song selected"

                Layout.preferredWidth: 168
                Layout.preferredHeight: titleColumn.implicitHeight
                clip: true
                Accessible.role: Accessible.StaticText
                Accessible.name: tip

                HoverHandler {
                    id: titleHover
                }

                Tip {
                    text: titleBlock.tip
                    visible: titleHover.hovered
                }

                Column {
                    id: titleColumn

                    width: parent.width
                    spacing: 2

                    Text {
                        objectName: "titleText"
                        width: parent.width
                        text: toolbar.player.hasTrack ? toolbar.player.currentTrack.title : "No song selected"
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: DarkUI.bright
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }

                    Text {
                        objectName: "detailsText"
                        width: parent.width
                        visible: toolbar.player.hasTrack && text !== ""
                        text: toolbar.player.hasTrack ? toolbar.player.currentTrack.details : ""
                        font.pixelSize: 10
                        color: DarkUI.muted
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }

            MonoLabel {
                objectName: "elapsedText"
                text: ViewSupport.clock(toolbar.player.currentTime)
                font.pixelSize: 11
            }

            DarkSlider {
                objectName: "positionSlider"
                Layout.fillWidth: true
                accessibleName: "Position"
                valueText: ViewSupport.clock(value) + " of " + ViewSupport.clock(toolbar.player.duration)
                keyStep: 5
                from: 0
                // A track shorter than a second, or of unknown length, still gets a usable range.
                to: toolbar.player.duration > 1 ? toolbar.player.duration : 1
                value: toolbar.player.currentTime
                enabled: toolbar.player.hasTrack
                onMoved: toolbar.player.seek(value)
            }

            MonoLabel {
                objectName: "durationText"
                text: ViewSupport.clock(toolbar.player.duration)
                font.pixelSize: 11
            }
        }
    }
}
