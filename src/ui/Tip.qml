import QtQuick
import Quenlo
import QtQuick.Controls

// The tooltip every control of the window shows on hover, in the dark palette.
ToolTip {
    id: tip

    delay: 700
    font.pixelSize: 11
    contentItem: Text {
        text: tip.text
        font: tip.font
        color: DarkUI.bright
        wrapMode: Text.NoWrap
    }
    background: Rectangle {
        color: DarkUI.raised
        border.color: DarkUI.divider
        radius: 4
    }
}
