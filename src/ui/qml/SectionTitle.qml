import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Label {
    color: OstrelStyle.secondary
    font.pointSize: OstrelStyle.calloutSize
    font.bold: true
    Layout.topMargin: 8
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
