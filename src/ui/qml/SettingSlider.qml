import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Label, slider on its grid, and the value with two fraction digits.
RowLayout {
    id: row
    property string label
    property real value
    property real from
    property real to
    property real stepSize
    property string valueText
    signal moved(real value)
    Layout.fillWidth: true

    Label { text: row.label; color: OstrelStyle.ink; font.pointSize: OstrelStyle.bodySize; Layout.preferredWidth: 150; wrapMode: Text.Wrap }
    Slider {
        id: slider
        objectName: row.objectName + "Slider"
        Layout.fillWidth: true
        from: row.from
        to: row.to
        stepSize: row.stepSize
        snapMode: Slider.SnapAlways
        value: row.value
        focusPolicy: Qt.StrongFocus
        Accessible.name: row.label
        // The names Qt 6.4's accessibility reads a slider's range from.
        readonly property real minimumValue: from
        readonly property real maximumValue: to
        onMoved: row.moved(value)
    }
    Label {
        objectName: row.objectName + "Value"
        text: row.valueText
        color: OstrelStyle.ink
        font.pointSize: OstrelStyle.bodySize
        font.family: "monospace"
        horizontalAlignment: Text.AlignRight
        Layout.preferredWidth: 52
    }
}
