import QtQuick
import Quenlo
import QtQuick.Controls

// Shows the model's error message; "OK" or any other dismissal clears it.
Dialog {
    id: alert

    required property MusicPlayer player

    title: "Quenlo"
    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: Math.min(360, parent ? parent.width - 40 : 360)
    padding: 18
    topPadding: 16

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

    header: Text {
        objectName: "alertTitle"
        text: alert.title
        topPadding: 18
        leftPadding: 18
        rightPadding: 18
        font.pixelSize: 13
        font.weight: Font.Bold
        color: DarkUI.bright
    }

    contentItem: Text {
        objectName: "alertMessage"
        text: alert.player.errorMessage
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: DarkUI.bright
    }

    footer: Item {
        implicitHeight: okButton.implicitHeight + 18

        FacedButton {
            id: okButton

            objectName: "alertOkButton"
            anchors.right: parent.right
            anchors.rightMargin: 18
            anchors.top: parent.top
            text: "OK"
            face: DarkUI.blue
            implicitWidth: 72
            implicitHeight: 28
            cornerRadius: 6
            onClicked: alert.close()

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

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.35)
    }
}
