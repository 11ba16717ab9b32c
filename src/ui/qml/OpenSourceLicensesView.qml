import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The third-party notices, one text per paragraph.
ScrollView {
    id: view
    required property QtObject licences
    contentWidth: availableWidth
    // Nothing scrolls sideways; a hidden horizontal bar would still take clicks.
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn

    ColumnLayout {
        x: 16
        width: view.availableWidth - 32
        spacing: 16
        Item { height: 0 }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: OstrelStyle.secondary
            font.pointSize: OstrelStyle.footnoteSize
            text: qsTr("Tavrin uses code developed by the following open source projects. Thank you to their contributors.")
        }
        Repeater {
            model: view.licences.loaded ? view.licences.paragraphs : []
            TextEdit {
                required property string modelData
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                text: modelData
                color: OstrelStyle.ink
                font.pointSize: OstrelStyle.footnoteSize
            }
        }
        Label {
            objectName: "licencesFallback"
            visible: !view.licences.loaded
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: OstrelStyle.ink
            font.pointSize: OstrelStyle.footnoteSize
            text: qsTr("Open source licenses could not be loaded.")
        }
        Item { height: 8 }
    }
}
