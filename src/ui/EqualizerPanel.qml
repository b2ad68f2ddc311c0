import QtQuick
import Quenlo
import QtQuick.Controls
import QtQuick.Layouts

// A slider for each of the model's bands, the on/off switch and the reset, shown below the toolbar.
Rectangle {
    id: panel

    required property MusicPlayer player

    // A gain as a screen reader speaks it: "+6 dB", "-4.5 dB".
    function gainText(gain) {
        const tenths = Math.round(gain * 10) / 10;
        return (tenths > 0 ? "+" : "") + tenths + " dB";
    }

    // An end of the scale as printed: "+12", "\u221212" (a true minus sign), "0".
    function scaleText(gain) {
        return (gain > 0 ? "+" : gain < 0 ? "\u2212" : "") + Math.abs(gain);
    }

    // A band's caption spoken in full: "60" is "60 Hz", "3.6k" is "3.6 kHz".
    function bandName(caption) {
        return caption.endsWith("k") ? caption.slice(0, -1) + " kHz" : caption + " Hz";
    }

    color: DarkUI.panel
    // One group, so that "On" and "Flat" are read as the equalizer's.
    Accessible.role: Accessible.Grouping
    Accessible.name: "Equalizer"
    implicitHeight: rows.implicitHeight + 20
    implicitWidth: rows.implicitWidth + 28

    ColumnLayout {
        id: rows

        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 9

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Text {
                objectName: "equalizerCaption"
                text: "EQUALIZER"
                font.pixelSize: 10
                font.weight: Font.DemiBold
                font.letterSpacing: 1.1
                color: DarkUI.muted
            }

            CheckBox {
                id: onToggle

                objectName: "eqOnToggle"
                text: "On"
                font.pixelSize: 11
                padding: 0
                spacing: 5
                focusPolicy: Qt.TabFocus
                checked: panel.player.eqEnabled
                onToggled: panel.player.setEQEnabled(checked)
                Accessible.name: text

                FocusRing {
                    radius: 4
                    visible: onToggle.visualFocus
                }

                indicator: Rectangle {
                    x: onToggle.leftPadding
                    y: (onToggle.height - height) / 2
                    width: 14
                    height: 14
                    radius: 3
                    color: onToggle.checked ? DarkUI.blue : DarkUI.raised
                    border.color: onToggle.checked ? DarkUI.blue : DarkUI.divider

                    Text {
                        anchors.centerIn: parent
                        visible: onToggle.checked
                        text: "\u2713"
                        font.pixelSize: 11
                        font.weight: Font.Bold
                        color: "white"
                    }
                }
                contentItem: Text {
                    leftPadding: onToggle.indicator.width + onToggle.spacing
                    text: onToggle.text
                    font: onToggle.font
                    color: DarkUI.bright
                    verticalAlignment: Text.AlignVCenter
                }
            }

            Item {
                Layout.fillWidth: true
            }

            PlainButton {
                id: flatButton

                objectName: "flatButton"
                text: "Flat"
                tip: "Reset all EQ bands to 0 dB"
                onClicked: panel.player.resetEQ()

                contentItem: Text {
                    text: flatButton.text
                    font.pixelSize: 11
                    color: DarkUI.blue
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 0

            MonoLabel {
                objectName: "scaleTop"
                Layout.preferredWidth: 26
                text: panel.scaleText(panel.player.eqMaximumGain)
                horizontalAlignment: Text.AlignLeft
                font.pixelSize: 9
            }

            Repeater {
                model: panel.player.eqLabels

                ColumnLayout {
                    id: band

                    required property int index
                    required property string modelData

                    objectName: "bandColumn" + index
                    // A nested layout is only as wide as its children ask; the columns must share the row.
                    Layout.fillWidth: true
                    Layout.maximumWidth: Number.POSITIVE_INFINITY
                    spacing: 4

                    Item {
                        Layout.alignment: Qt.AlignHCenter
                        Layout.preferredWidth: 44
                        Layout.preferredHeight: 104

                        DarkSlider {
                            objectName: "bandSlider" + band.index
                            // Laid out horizontally, shown turned a quarter counter-clockwise: the
                            // highest gain at the top.
                            anchors.centerIn: parent
                            width: 100
                            height: 20
                            rotation: -90
                            from: panel.player.eqMinimumGain
                            to: panel.player.eqMaximumGain
                            value: panel.player.eqGains[band.index]
                            enabled: panel.player.eqEnabled
                            accessibleName: panel.bandName(band.modelData)
                            valueText: panel.gainText(value)
                            keyStep: 1
                            onMoved: panel.player.setEQGain(value, band.index)
                        }
                    }

                    MonoLabel {
                        objectName: "bandLabel" + band.index
                        Layout.alignment: Qt.AlignHCenter
                        text: band.modelData
                    }
                }
            }

            MonoLabel {
                objectName: "scaleBottom"
                Layout.preferredWidth: 26
                text: panel.scaleText(panel.player.eqMinimumGain)
                horizontalAlignment: Text.AlignRight
                font.pixelSize: 9
            }
        }
    }
}
