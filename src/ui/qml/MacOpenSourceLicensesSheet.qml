import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// On Linux: a Qt Quick view; "Mac" in the name only keeps the original view's name.
// The licences sheet; Escape closes it like Done. A dialog, so that a
// screen reader names it by its title, which the heading shows.
Dialog {
    id: sheet
    objectName: "licencesSheet"
    title: qsTr("Open Source Licenses")
    header: Item {}
    footer: Item {}
    required property QtObject licences
    // At most 560 × 480, less where the window is smaller.
    width: Math.min(560, parent ? parent.width - 40 : 560)
    height: Math.min(480, parent ? parent.height - 30 : 480)
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    onAboutToShow: licences.reload()
    background: Rectangle { color: OstrelStyle.background; radius: 12; border.color: OstrelStyle.divider }

    contentItem: ColumnLayout {
        spacing: 0
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.margins: 12
            text: sheet.title
            color: OstrelStyle.ink
            font.pointSize: OstrelStyle.headlineSize
            font.bold: true
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: OstrelStyle.divider }
        OpenSourceLicensesView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            licences: sheet.licences
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: OstrelStyle.divider }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            Item { Layout.fillWidth: true }
            BrandButton {
                id: doneButton
                objectName: "licencesDoneButton"
                text: qsTr("Done")
                onClicked: sheet.close()
            }
        }
    }
    onOpened: doneButton.forceActiveFocus()
}
