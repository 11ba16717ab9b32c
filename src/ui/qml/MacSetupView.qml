import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Ui

// On Linux: a Qt Quick view; "Mac" in the name only keeps the original view's name.
// The setup window's content: sidebar of steps, the current page, footer.
Rectangle {
    id: view
    required property MouseReceiver receiver
    required property QtObject flow
    required property QtObject settings
    required property QtObject licences
    property QtObject bluetooth: null
    // The main window's shell where this view takes its place; null otherwise.
    property QtObject shell: null
    signal dismissRequested()

    readonly property var titles: [qsTr("Welcome"), qsTr("Allow access"), qsTr("Pair your watch"), qsTr("Try control")]

    implicitWidth: 760
    implicitHeight: 540
    color: OstrelStyle.background

    function showSettings() {
        settingsSheet.open()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.preferredWidth: 220
            Layout.fillHeight: true
            color: OstrelStyle.sidebar
            ScrollView {
              id: sidebarScroll
              anchors.fill: parent
              contentWidth: availableWidth
              ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
              contentHeight: sidebar.height + 40
              ColumnLayout {
                id: sidebar
                x: 20
                y: 20
                width: sidebarScroll.width - 40
                // Fills the height when there is room, so the footer texts sit at the bottom.
                height: Math.max(implicitHeight, sidebarScroll.height - 40)
                spacing: 24
                RowLayout {
                    spacing: 8
                    OstrelBrand { size: 36 }
                    Label {
                        text: qsTr("Tavrin")
                        color: OstrelStyle.ink
                        font.pointSize: OstrelStyle.title3Size
                        font.bold: true
                    }
                }
                ColumnLayout {
                    spacing: 4
                    Layout.fillWidth: true
                    Repeater {
                        model: view.titles
                        StepRow {
                            required property int index
                            required property string modelData
                            objectName: "stepRow" + index
                            Layout.fillWidth: true
                            number: index + 1
                            text: modelData
                            current: index === view.flow.step
                            enabled: view.flow.availableStep >= 0 && view.flow.rowEnabled(index)
                            onClicked: view.flow.selectRow(index)
                        }
                    }
                }
                Item { Layout.fillHeight: true }
                Label {
                    text: qsTr("Set up once. Start from your watch.")
                    color: OstrelStyle.secondary
                    font.pointSize: OstrelStyle.captionSize
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
                LinkButton {
                    objectName: "settingsLink"
                    text: qsTr("Settings")
                    onClicked: view.showSettings()
                }
              }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 30
            spacing: 24

            Loader {
                Layout.fillWidth: true
                active: view.shell !== null
                visible: active
                sourceComponent: MainControlsStrip {
                    receiver: view.receiver
                    flow: view.flow
                    shell: view.shell
                }
            }

            ScrollView {
                id: scroll
                objectName: "pageScroller"
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth
                // Nothing scrolls sideways; a hidden horizontal bar would still take clicks.
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                // Shown whenever there is more below, as a hint to scroll.
                ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                SetupPages {
                    width: scroll.availableWidth - 16  // room for the scroll bar
                    receiver: view.receiver
                    flow: view.flow
                    bluetooth: view.bluetooth
                    keyboardInSheet: settingsSheet.visible || licencesSheet.visible || resetAlert.visible
                    onResetRequested: resetAlert.open()
                }
            }

            Rectangle { Layout.fillWidth: true; height: 1; color: OstrelStyle.divider }

            // Anchored rather than laid out: the primary title changes length.
            Item {
                Layout.fillWidth: true
                implicitHeight: Math.max(backButton.implicitHeight, primaryButton.implicitHeight)
                BrandButton {
                    id: backButton
                    objectName: "backButton"
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    visible: view.flow.backVisible
                    text: qsTr("Back")
                    onClicked: view.flow.back()
                }
                BrandButton {
                    objectName: "doneButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: view.flow.doneVisible
                    text: qsTr("Done")
                    prominent: true
                    onClicked: view.dismissRequested()
                }
                BrandButton {
                    id: primaryButton
                    objectName: "primaryButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: view.flow.primaryVisible
                    text: view.flow.primaryTitle
                    prominent: true
                    enabled: view.flow.primaryEnabled
                    onClicked: view.flow.advance()
                }
            }
        }
    }

    Dialog {
        id: resetAlert
        objectName: "resetAlert"
        anchors.centerIn: parent
        // The text is sized from this, not from the dialog's width: a wrapped label
        // sized by the dialog it sizes makes the dialog's height depend on itself.
        readonly property real boxWidth: Math.min(420, view.width - 40)
        width: boxWidth
        modal: true
        focus: true
        title: qsTr("Reset Tavrin pairing?")
        closePolicy: Popup.CloseOnEscape
        Label {
            width: resetAlert.boxWidth - resetAlert.leftPadding - resetAlert.rightPadding
            wrapMode: Text.Wrap
            text: qsTr("This removes the pairing credential saved on this computer. Apple Watch must pair again before control is available.")
        }
        footer: DialogButtonBox {
            BrandButton {
                id: resetCancel
                objectName: "resetCancelButton"
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            BrandButton {
                objectName: "resetConfirmButton"
                text: qsTr("Reset")
                destructive: true
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    view.flow.confirmReset()
                    resetAlert.close()
                }
            }
        }
        onOpened: resetCancel.forceActiveFocus()
    }

    // A dialog, so that a screen reader names it by its title; the title
    // shows in the form itself.
    Dialog {
        id: settingsSheet
        objectName: "settingsSheet"
        title: qsTr("Settings")
        header: Item {}
        footer: Item {}
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 640)
        height: parent.height - 30
        modal: true
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnEscape
        onAboutToShow: view.settings.open()
        onClosed: view.settings.close()
        background: Rectangle { color: OstrelStyle.background; radius: 12; border.color: OstrelStyle.divider }
        contentItem: ColumnLayout {
            spacing: 8
            MacSettingsView {
                objectName: "settingsForm"
                Layout.fillWidth: true
                Layout.fillHeight: true
                receiver: view.receiver
                settings: view.settings
                onLicencesRequested: licencesSheet.open()
            }
            BrandButton {
                objectName: "settingsDoneButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 12
                text: qsTr("Done")
                onClicked: settingsSheet.close()
            }
        }
    }

    MacOpenSourceLicensesSheet {
        id: licencesSheet
        anchors.centerIn: parent
        licences: view.licences
    }
}
