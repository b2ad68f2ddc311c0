import QtQuick
import Quenlo
import QtQuick.Controls

// Shows the model's error message; "OK" or any other dismissal clears it. It opens with the
// keyboard on "OK": Return or Enter presses it, Escape dismisses the alert. A screen reader is
// told it is an alert, named by its title and described by the message.
Popup {
    id: alert

    required property MusicPlayer player
    readonly property string title: "Quenlo"

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: Math.min(360, parent ? parent.width - 40 : 360)
    padding: 18

    onClosed: player.dismissError()

    // A popup needs a window: a message left by the model's start-up waits until there is one.
    function follow() {
        if (player.errorMessage === "")
            close();
        else if (parent && parent.Window.window)
            open();
    }

    Connections {
        target: alert.player
        function onErrorMessageChanged() {
            alert.follow();
        }
    }

    background: Rectangle {
        color: DarkUI.raised
        border.color: DarkUI.divider
        radius: 10
    }

    contentItem: Column {
        spacing: 12
        Accessible.role: Accessible.AlertMessage
        Accessible.name: alert.title
        Accessible.description: alert.player.errorMessage

        Text {
            objectName: "alertTitle"
            text: alert.title
            font.pixelSize: 13
            font.weight: Font.Bold
            color: DarkUI.bright
            Accessible.ignored: true
        }

        Text {
            objectName: "alertMessage"
            width: parent.width
            text: alert.player.errorMessage
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: DarkUI.bright
            Accessible.ignored: true
        }

        Item {
            width: parent.width
            height: okButton.height + 6

            FacedButton {
                id: okButton

                objectName: "alertOkButton"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                text: "OK"
                face: DarkUI.blue
                implicitWidth: 72
                implicitHeight: 28
                cornerRadius: 6
                focus: true
                onClicked: alert.close()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                Accessible.defaultButton: true

                contentItem: Text {
                    text: okButton.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: "white"
                }
            }
        }
    }

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.35)
    }
}
