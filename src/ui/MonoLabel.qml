import QtQuick
import Quenlo

// The window's small figures and tags (times, counts, the scale, file types): muted, monospaced.
Text {
    font.family: ViewSupport.monospacedFamily
    font.pixelSize: 10
    color: DarkUI.muted
}
