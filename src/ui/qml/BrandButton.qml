import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "Reveal.js" as Reveal

// Our push button: bordered, or filled with the accent when prominent; red
// text when destructive. Enter activates it as well as Space, Tab reaches it,
// and a disabled one stays readable.
Button {
    id: control
    property bool prominent: false
    property bool destructive: false
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    onVisualFocusChanged: if (visualFocus) Reveal.into(control)
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    leftPadding: 14
    rightPadding: 14
    topPadding: 6
    bottomPadding: 6
    // Follows the title as it changes ("Continue" to "It works. Finish setup").
    implicitWidth: Math.max(80, contentItem.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(30, contentItem.implicitHeight + topPadding + bottomPadding)
    // Qt 6.4 layouts miss a button's new implicit width; telling them
    // through the attached property makes them lay out again.
    Layout.preferredWidth: implicitWidth

    contentItem: Text {
        text: control.text
        font.pixelSize: OstrelStyle.bodySize
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: !control.enabled ? OstrelStyle.secondary
             : control.prominent ? OstrelStyle.accentText
             : control.destructive ? OstrelStyle.destructive : OstrelStyle.ink
    }
    background: Rectangle {
        implicitWidth: 80
        implicitHeight: 30
        radius: 7
        color: !control.enabled ? Qt.rgba(OstrelStyle.secondary.r, OstrelStyle.secondary.g, OstrelStyle.secondary.b, 0.14)
             : control.prominent ? (control.down ? Qt.darker(OstrelStyle.accent, 1.2) : OstrelStyle.accent)
             : (control.down ? OstrelStyle.sidebar : OstrelStyle.surface)
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? (control.prominent ? OstrelStyle.ink : OstrelStyle.accent)
                    : control.prominent && control.enabled ? Qt.darker(OstrelStyle.accent, 1.15) : OstrelStyle.divider
    }
}
