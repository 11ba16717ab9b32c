import QtQuick
import QtQuick.Layouts

// Symbol, title and message at the top of each setup page.
ColumnLayout {
    property string title
    property string message
    property string symbol
    spacing: 12
    Symbol { name: parent.symbol; size: 36 }
    Text {
        objectName: "pageTitle"
        text: parent.title
        color: OstrelStyle.ink
        font.pixelSize: OstrelStyle.titleSize
        font.bold: true
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Text {
        text: parent.message
        color: OstrelStyle.secondary
        font.pixelSize: OstrelStyle.bodySize
        Layout.fillWidth: true
        wrapMode: Text.Wrap
    }
}
