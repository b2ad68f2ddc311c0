import QtQuick
import Quenlo
import QtQuick.Controls

// The application's one window: the main view under a menu bar with "About Quenlo" and Quit.
ApplicationWindow {
    id: window

    // The model's services, handed in by the app as an initial property and passed on to MainView.
    required property PlayerServicesSource services

    // No smaller than the main view's own minimum: every section whole. A window that is smaller
    // when the minimum grows (the equalizer appears) grows with it.
    minimumWidth: mainView.minimumWidth
    minimumHeight: mainView.minimumHeight + (menuBar ? menuBar.implicitHeight : 0)
    onMinimumHeightChanged: height = Math.max(height, minimumHeight)
    width: 720
    height: 640
    title: "Quenlo"
    color: DarkUI.background
    visible: true

    // The toolkit's own parts (menu bar, menus, scroll bars) in the window's dark colours.
    palette.window: DarkUI.panel
    palette.windowText: DarkUI.bright
    palette.base: DarkUI.background
    palette.alternateBase: DarkUI.panel
    palette.text: DarkUI.bright
    palette.button: DarkUI.panel
    palette.buttonText: DarkUI.bright
    palette.brightText: "white"
    palette.toolTipBase: DarkUI.raised
    palette.toolTipText: DarkUI.bright
    palette.highlight: DarkUI.blue
    palette.highlightedText: "white"
    palette.light: DarkUI.raised
    palette.midlight: DarkUI.raised
    palette.mid: DarkUI.divider
    palette.dark: DarkUI.divider
    palette.shadow: "black"

    menuBar: MenuBar {
        Menu {
            title: "Quenlo"

            MenuItem {
                objectName: "aboutMenuItem"
                text: "About Quenlo"
                onTriggered: aboutDialog.open()
            }
            MenuSeparator {}
            Action {
                text: "Quit"
                shortcut: StandardKey.Quit
                onTriggered: Qt.quit()
            }
        }
    }

    MainView {
        id: mainView

        objectName: "mainView"
        anchors.fill: parent
        services: window.services
    }

    AboutDialog {
        id: aboutDialog

        objectName: "aboutDialog"
    }
}
