import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Symbol, title and message at the top of each setup page.
ColumnLayout {
    id: heading
    property string title
    property string message
    property string symbol
    spacing: 12
    Symbol { name: heading.symbol; size: 36 }
    // Qt 6.4 reports every text item as plain text, whatever its role: the
    // heading is the item around it.
    Item {
        Layout.fillWidth: true
        implicitHeight: titleText.implicitHeight
        Accessible.role: Accessible.Heading
        Accessible.name: heading.title
        Label {
            id: titleText
            objectName: "pageTitle"
            width: parent.width
            text: heading.title
            color: OstrelStyle.ink
            font.pointSize: OstrelStyle.titleSize
            font.bold: true
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
    }
    Label {
        text: heading.message
        color: OstrelStyle.secondary
        font.pointSize: OstrelStyle.bodySize
        Layout.fillWidth: true
        wrapMode: Text.Wrap
    }
}
