import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// How to set the watch up for holding it in the hand.
ColumnLayout {
    id: guide
    spacing: 14

    component Instruction: RowLayout {
        property int number
        property string title
        property string detail
        spacing: 10
        Layout.fillWidth: true
        Rectangle {
            Layout.alignment: Qt.AlignTop
            width: 22
            height: 22
            radius: 11
            color: Qt.rgba(OstrelStyle.accent.r, OstrelStyle.accent.g, OstrelStyle.accent.b, 0.15)
            Label {
                anchors.centerIn: parent
                text: qsTr("%1").arg(parent.parent.number)
                color: OstrelStyle.accent
                font.pointSize: OstrelStyle.captionSize
                font.bold: true
            }
        }
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            Label { text: parent.parent.title; color: OstrelStyle.ink; font.pointSize: OstrelStyle.calloutSize; font.bold: true; Layout.fillWidth: true; wrapMode: Text.Wrap }
            Label { text: parent.parent.detail; color: OstrelStyle.secondary; font.pointSize: OstrelStyle.calloutSize; Layout.fillWidth: true; wrapMode: Text.Wrap }
        }
    }

    RowLayout {
        spacing: 8
        Symbol { name: "watch"; size: 20 }
        Label { text: qsTr("Using your watch off-wrist"); color: OstrelStyle.ink; font.pointSize: OstrelStyle.headlineSize; font.bold: true }
    }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: OstrelStyle.secondary
        font.pointSize: OstrelStyle.calloutSize
        text: qsTr("To hold Apple Watch like a remote, make these changes on your watch. If you wear it on your wrist, you can keep Wrist Detection on.")
    }
    Instruction { number: 1; title: qsTr("Prevent locking when removed"); detail: qsTr("Settings → Passcode → Wrist Detection → Off. Then unlock your watch.") }
    Instruction { number: 2; title: qsTr("Keep Tavrin on screen longer"); detail: qsTr("Settings → General → Return to Clock → Tavrin → Custom → After 1 hour.") }
    Instruction { number: 3; title: qsTr("Extend the wake duration"); detail: qsTr("Settings → Display & Brightness → Wake Duration → Wake for 70 Seconds.") }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        color: OstrelStyle.secondary
        font.pointSize: OstrelStyle.captionSize
        text: qsTr("Return to Clock and Wake Duration do not prevent locking or keep the display lit for an hour.")
    }
    Rectangle { Layout.fillWidth: true; height: 1; color: OstrelStyle.divider }
    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        Symbol { name: "info"; size: 18; Layout.alignment: Qt.AlignTop }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: OstrelStyle.ink
            font.pointSize: OstrelStyle.calloutSize
            text: qsTr("Wrist Detection is a system-wide setting. Turning it off disables automatic locking and affects some health features. Turn it back on after handheld use.")
        }
    }
}
