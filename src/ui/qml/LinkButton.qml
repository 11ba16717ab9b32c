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
    onVisualFocusChanged: if (visualFocus) Reveal.into(control)
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    implicitWidth: label.implicitWidth + 4
    implicitHeight: label.implicitHeight + 4
    contentItem: Text {
        id: label
        text: control.text
        Accessible.ignored: true
        font.pointSize: OstrelStyle.calloutSize
        font.underline: control.hovered || control.activeFocus
        color: control.destructive ? OstrelStyle.destructive : OstrelStyle.accent
    }
    background: Rectangle {
        color: "transparent"
        border.color: OstrelStyle.accent
        border.width: control.visualFocus ? 2 : 0
        radius: 3
    }
}
