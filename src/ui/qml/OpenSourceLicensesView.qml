import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "Reveal.js" as Reveal

// The third-party notices, one text per paragraph. Tab stops on the text,
// where the arrow and page keys scroll it.
ScrollView {
    id: view
    objectName: "licencesText"
    required property QtObject licences
    contentWidth: availableWidth
    // Nothing scrolls sideways; a hidden horizontal bar would still take clicks.
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Licence texts")

    function scrollBy(step) {
        const flick = contentItem
        flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, flick.contentY + step))
    }
    Keys.onUpPressed: scrollBy(-40)
    Keys.onDownPressed: scrollBy(40)
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_PageDown || (event.key === Qt.Key_Space && !(event.modifiers & Qt.ShiftModifier)))
            scrollBy(height - 40)
        else if (event.key === Qt.Key_PageUp || event.key === Qt.Key_Space)
            scrollBy(-(height - 40))
        else if (event.key === Qt.Key_Home)
            scrollBy(-contentItem.contentHeight)
        else if (event.key === Qt.Key_End)
            scrollBy(contentItem.contentHeight)
        else
            return
        event.accepted = true
    }
    // The ring inside the edge: the sheet clips what lies outside it.
    Rectangle {
        objectName: "focusRing"
        parent: view
        anchors.fill: parent
        anchors.margins: 2
        z: 2
        color: "transparent"
        border.width: 2
        border.color: OstrelStyle.accent
        visible: Reveal.keyboardFocus(view)
    }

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
                // Read as text, not offered for editing.
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.readOnly: true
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
