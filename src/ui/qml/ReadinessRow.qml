import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A condition with a tick when it holds and an empty circle when not.
RowLayout {
    property bool condition: false
    property string title
    spacing: 8
    Accessible.role: Accessible.StaticText
    Accessible.name: title + (condition ? qsTr(": done") : qsTr(": not yet"))
    Symbol { name: condition ? "check-circle" : "circle"; size: 18 }
    Label {
        text: parent.title
        Accessible.ignored: true  // the row's name says it, with its state
        color: parent.condition ? OstrelStyle.accent : OstrelStyle.secondary
        font.pointSize: OstrelStyle.bodySize
        Layout.fillWidth: true
        wrapMode: Text.Wrap
    }
}
