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
    function takeFocus() { titleItem.forceActiveFocus(Qt.OtherFocusReason) }
    Symbol { name: heading.symbol; size: 36 }
    // Qt 6.4 reports every text item as plain text, whatever its role: the
    // heading is the item around it.
    Item {
        id: titleItem
        objectName: "pageHeading"
        Layout.fillWidth: true
        implicitHeight: titleText.implicitHeight
        Accessible.role: Accessible.Heading
        Accessible.name: heading.title
        // Focused when its page opens; Tab goes on from here, which an item
        // outside the Tab chain has to do itself.
        Accessible.focusable: true
        Keys.onTabPressed: titleItem.moveFocus(true)
        Keys.onBacktabPressed: titleItem.moveFocus(false)
        function moveFocus(forward) {
            const next = nextItemInFocusChain(forward)
            if (next)
                next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        }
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
