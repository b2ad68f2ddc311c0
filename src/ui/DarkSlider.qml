import QtQuick
import Quenlo
import QtQuick.Controls

// A continuous slider in the dark palette; the part below the value is drawn in the tint. The arrow
// keys move it by `keyStep`; a ring around the handle shows keyboard focus.
Slider {
    id: slider

    property color tint: DarkUI.blue
    property string tip
    // What a screen reader calls the slider; the tooltip by default.
    property string accessibleName: tip
    // The value as a screen reader speaks it ("80 %").
    property string valueText
    // How far one arrow key moves the value.
    property real keyStep: (to - from) / 20

    // Moves by one key step up (1) or down (-1), through the slider's own stepping so that a
    // binding on `value` stays. The step size is set only meanwhile: the slider rounds dragged
    // values to it, and dragging must stay continuous.
    function stepBy(direction) {
        stepSize = keyStep;
        if (direction > 0)
            increase();
        else
            decrease();
        stepSize = 0;
        moved();
    }

    hoverEnabled: true
    padding: 0
    implicitHeight: 20
    opacity: enabled ? 1 : ViewSupport.disabledOpacity
    Accessible.name: accessibleName
    Accessible.description: valueText

    // Up and Down move it as well, whichever way it is drawn.
    Keys.onRightPressed: stepBy(mirrored ? -1 : 1)
    Keys.onLeftPressed: stepBy(mirrored ? 1 : -1)
    Keys.onUpPressed: stepBy(1)
    Keys.onDownPressed: stepBy(-1)

    Tip {
        text: slider.tip
        visible: slider.tip !== "" && slider.hovered && !slider.pressed
    }

    background: Rectangle {
        x: slider.leftPadding
        y: slider.topPadding + (slider.availableHeight - height) / 2
        width: slider.availableWidth
        height: 4
        radius: 2
        color: DarkUI.divider

        Rectangle {
            width: slider.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: slider.tint
        }
    }

    handle: Rectangle {
        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
        y: slider.topPadding + (slider.availableHeight - height) / 2
        width: 14
        height: 14
        radius: 7
        color: slider.pressed ? Qt.darker(DarkUI.bright, 1.15) : DarkUI.bright

        FocusRing {
            radius: width / 2
            visible: slider.visualFocus
        }
    }
}
