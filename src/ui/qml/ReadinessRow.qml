import QtQuick
import QtQuick.Layouts

// A condition with a tick when it holds and an empty circle when not.
RowLayout {
    property bool condition: false
    property string title
    spacing: 8
    Accessible.role: Accessible.StaticText
    Accessible.name: title + (condition ? qsTr(": done") : qsTr(": not yet"))
    Symbol { name: condition ? "check-circle" : "circle"; size: 18 }
    Text {
        text: parent.title
        color: parent.condition ? OstrelStyle.accent : OstrelStyle.secondary
        font.pixelSize: OstrelStyle.bodySize
        Layout.fillWidth: true
        wrapMode: Text.Wrap
    }
}
