import QtQuick
import Quenlo
import QtQuick.Controls

// "About Quenlo": the name, the version and the maker's credits with a link to the maker's site.
Dialog {
    id: about

    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: 280
    padding: 20

    background: Rectangle {
        color: DarkUI.raised
        border.color: DarkUI.divider
        radius: 10
    }

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.35)
    }

    contentItem: Column {
        spacing: 10

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/Quenlo/appicon/quenlo.svg"
            sourceSize: Qt.size(64, 64)
            Accessible.ignored: true
        }

        Text {
            objectName: "aboutName"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: AboutInfo.applicationName
            font.pixelSize: 15
            font.weight: Font.Bold
            color: DarkUI.bright
        }

        Text {
            objectName: "aboutVersion"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Version " + AboutInfo.version
            font.pixelSize: 11
            color: DarkUI.muted
        }

        Text {
            objectName: "aboutCredits"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.StyledText
            linkColor: DarkUI.blue
            // Two centred lines: the maker, then the maker's domain linking to the maker's address.
            text: AboutInfo.credits + "<br><a href=\"" + AboutInfo.makerUrl + "\">" + AboutInfo.makerDomain + "</a>"
            font.pixelSize: 11
            color: DarkUI.bright
            onLinkActivated: link => Qt.openUrlExternally(link)
            Accessible.name: AboutInfo.credits + " " + AboutInfo.makerDomain

            HoverHandler {
                cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
            }
        }

        FacedButton {
            id: okButton

            objectName: "aboutOkButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "OK"
            face: DarkUI.divider
            implicitWidth: 72
            implicitHeight: 28
            cornerRadius: 6
            onClicked: about.close()

            contentItem: Text {
                text: okButton.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 12
                color: DarkUI.bright
            }
        }
    }
}
