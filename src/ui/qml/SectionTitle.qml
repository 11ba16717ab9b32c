import QtQuick
import QtQuick.Layouts

Text {
    color: OstrelStyle.secondary
    font.pixelSize: OstrelStyle.calloutSize
    font.bold: true
    Layout.topMargin: 8
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
