import QtQuick
import Quenlo
import QtQuick.Controls

// The application's one window: the main view under a menu bar with "About Quenlo" and Quit.
ApplicationWindow {
    id: window

    // The main view cannot be made smaller than 500 by 300.
    minimumWidth: 500
    minimumHeight: 300 + (menuBar ? menuBar.implicitHeight : 0)
    width: 720
    height: 640
    title: "Quenlo"
    color: DarkUI.background
    visible: true

    menuBar: MenuBar {
        Menu {
            title: "&Quenlo"

            MenuItem {
                objectName: "aboutMenuItem"
                text: "About Quenlo"
                onTriggered: aboutDialog.open()
            }
            MenuSeparator {}
            Action {
                text: "&Quit"
                shortcut: StandardKey.Quit
                onTriggered: Qt.quit()
            }
        }
    }

    MainView {
        id: mainView

        objectName: "mainView"
        anchors.fill: parent
    }

    AboutDialog {
        id: aboutDialog

        objectName: "aboutDialog"
    }
}
