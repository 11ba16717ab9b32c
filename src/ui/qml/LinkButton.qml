import QtQuick
import QtQuick.Controls
import "Reveal.js" as Reveal

// A button drawn as a link.
AbstractButton {
    id: control
    property bool destructive: false
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.ignored: !visible
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    // Room for the ring around the text, never across it.
    padding: 4
    implicitWidth: label.implicitWidth + leftPadding + rightPadding
    implicitHeight: label.implicitHeight + topPadding + bottomPadding
    contentItem: Text {
        id: label
        text: control.text
        Accessible.ignored: true
        font.pointSize: OstrelStyle.calloutSize
        font.underline: control.hovered || Reveal.keyboardFocus(control)
        color: control.destructive ? OstrelStyle.destructive : OstrelStyle.accent
    }
    background: Rectangle {
        color: "transparent"
        border.color: OstrelStyle.accent
        objectName: "focusRing"
        border.width: Reveal.keyboardFocus(control) ? 2 : 0
        radius: 3
    }
}
