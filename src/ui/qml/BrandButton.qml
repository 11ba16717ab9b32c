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
    // A hidden button is not there for a screen reader either.
    Accessible.ignored: !visible
    // Qt 6.4 takes a screen reader's press without clicking a Quick button.
    Accessible.onPressAction: if (enabled) clicked()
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
        Accessible.ignored: true  // the button's own name says it
        font.pointSize: OstrelStyle.bodySize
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
        border.width: 1
        border.color: control.prominent && control.enabled ? Qt.darker(OstrelStyle.accent, 1.15) : OstrelStyle.divider
        // The focus ring, outside the button with a gap, so it stands
        // against the page (3:1 or more) whatever the button's fill.
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            color: "transparent"
            border.width: 2
            border.color: OstrelStyle.accent
            visible: Reveal.keyboardFocus(control)
        }
    }
}
