import QtQuick
import QtQuick.Controls
import "Reveal.js" as Reveal
import QtQuick.Layouts

// One sidebar row: number badge and step title.
AbstractButton {
    id: row
    property int number
    property bool current: false
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Step %1: %2").arg(number).arg(text) + (current ? qsTr(", current") : "")
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    implicitHeight: content.implicitHeight + 20
    opacity: enabled ? 1 : 0.45

    background: Rectangle {
        radius: 10
        color: row.current ? OstrelStyle.surface : "transparent"
        border.color: OstrelStyle.accent
        border.width: Reveal.keyboardFocus(row) ? 2 : 0
    }
    contentItem: RowLayout {
        id: content
        spacing: 10
        Rectangle {
            width: 26
            height: 26
            radius: 13
            color: row.current ? Qt.rgba(OstrelStyle.accent.r, OstrelStyle.accent.g, OstrelStyle.accent.b, 0.18)
                               : Qt.rgba(OstrelStyle.secondary.r, OstrelStyle.secondary.g, OstrelStyle.secondary.b, 0.12)
            Label {
                anchors.centerIn: parent
                text: Number(row.number).toString()
                Accessible.ignored: true
                color: row.current ? OstrelStyle.accent : OstrelStyle.ink
                font.pointSize: OstrelStyle.captionSize
            }
        }
        Label {
            text: row.text
            Accessible.ignored: true
            color: row.current ? OstrelStyle.accent : OstrelStyle.ink
            font.pointSize: OstrelStyle.calloutSize
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
    }
    leftPadding: 10
    rightPadding: 10
    topPadding: 10
    bottomPadding: 10
}
