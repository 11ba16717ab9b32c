import QtQuick
import QtQuick.Controls
import "Reveal.js" as Reveal

// A switch whose track and focus ring stand out from the page at 3:1 or
// more in both themes: Fusion's dark track nearly vanishes on our dark
// background.
Switch {
    id: control
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    readonly property color trackBorder: control.checked ? OstrelStyle.accent : OstrelStyle.secondary
    indicator: Rectangle {
        objectName: "track"
        implicitWidth: 38
        implicitHeight: 22
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? OstrelStyle.accent : OstrelStyle.surface
        border.width: 1.5
        border.color: control.trackBorder
        Rectangle {
            x: control.checked ? parent.width - width - 3 : 3
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            radius: 8
            color: control.checked ? OstrelStyle.accentText : OstrelStyle.secondary
            Behavior on x { NumberAnimation { duration: 100 } }
        }
        // The focus ring, around the track.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: OstrelStyle.accent
            visible: Reveal.keyboardFocus(control)
        }
    }
    contentItem: Text {
        text: control.text
        Accessible.ignored: true
        color: OstrelStyle.ink
        font.pointSize: OstrelStyle.bodySize
        verticalAlignment: Text.AlignVCenter
        leftPadding: control.indicator.width + control.spacing
    }
}
