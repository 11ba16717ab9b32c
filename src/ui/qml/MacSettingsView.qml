import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Ui

// On Linux: a Qt Quick view; "Mac" in the name only keeps the original view's name.
// The settings form: pointer, watch setup, diagnostics, about.
ScrollView {
    id: view
    required property MouseReceiver receiver
    required property QtObject settings
    signal licencesRequested()

    implicitWidth: 560
    implicitHeight: 360
    contentWidth: availableWidth
    // Nothing scrolls sideways; a hidden horizontal bar would still take clicks.
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    contentHeight: form.implicitHeight + 16
    ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff

    ColumnLayout {
        id: form
        x: 24
        width: view.availableWidth - 48
        spacing: 12

        Label {
            text: qsTr("Tavrin Receiver")
            color: OstrelStyle.ink
            font.pointSize: OstrelStyle.headlineSize * 1.15
            font.bold: true
            Layout.topMargin: 20
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        SectionTitle { text: qsTr("Pointer settings") }
        SettingSlider {
            objectName: "sensitivity"
            label: qsTr("Sensitivity")
            from: view.settings.sensitivityFrom; to: view.settings.sensitivityTo
            stepSize: view.settings.sliderStep
            value: view.receiver.pointerSensitivity
            valueText: view.settings.valueText(view.receiver.pointerSensitivity)
            onMoved: (value) => view.settings.setSensitivity(value)
        }
        SettingSlider {
            objectName: "verticalSensitivity"
            label: qsTr("Vertical sensitivity")
            from: view.settings.verticalFrom; to: view.settings.verticalTo
            stepSize: view.settings.sliderStep
            value: view.receiver.verticalSensitivity
            valueText: view.settings.valueText(view.receiver.verticalSensitivity)
            onMoved: (value) => view.settings.setVerticalSensitivity(value)
        }
        BrandSwitch {
            objectName: "reverseHorizontalSwitch"
            text: qsTr("Reverse horizontal")
            checked: view.receiver.reverseHorizontal
            onToggled: view.receiver.reverseHorizontal = checked
        }
        BrandSwitch {
            objectName: "reverseVerticalSwitch"
            text: qsTr("Reverse vertical")
            checked: view.receiver.reverseVertical
            onToggled: view.receiver.reverseVertical = checked
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: OstrelStyle.secondary
            font.pointSize: OstrelStyle.captionSize
            text: qsTr("Point the top edge of your watch at the screen. Tap Center to align the pointer. Changes apply immediately.")
        }
        BrandButton {
            objectName: "restoreDefaultsButton"
            text: qsTr("Restore pointer defaults")
            onClicked: view.settings.restoreDefaults()
        }

        SectionTitle { text: qsTr("Apple Watch setup") }
        WatchUsageGuide { Layout.fillWidth: true }

        SectionTitle { text: qsTr("Diagnostics") }
        TextEdit {
            objectName: "diagnosticPreview"
            Layout.fillWidth: true
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            activeFocusOnTab: true
            wrapMode: TextEdit.Wrap
            text: view.settings.diagnosticPreview
            color: OstrelStyle.ink
            font.family: "monospace"
            font.pointSize: OstrelStyle.captionSize
            // Read, selected and copied, never edited.
            Accessible.role: Accessible.StaticText
            Accessible.readOnly: true
            Accessible.name: qsTr("Diagnostics report")
            Accessible.description: text
        }
        RowLayout {
            Layout.fillWidth: true
            BrandButton {
                objectName: "exportButton"
                text: qsTr("Export diagnostics…")
                onClicked: view.settings.exportDiagnostics()
            }
            Label {
                objectName: "exportMessage"
                visible: view.settings.exportMessage.length > 0
                text: view.settings.exportMessage
                color: OstrelStyle.secondary
                font.pointSize: OstrelStyle.captionSize
                Layout.fillWidth: true
                wrapMode: Text.Wrap
            }
        }

        SectionTitle { text: qsTr("About") }
        RowLayout {
            Label { text: qsTr("Version"); color: OstrelStyle.ink; font.pointSize: OstrelStyle.bodySize }
            Item { Layout.fillWidth: true }
            Label { objectName: "versionText"; text: view.settings.appVersion; color: OstrelStyle.secondary; font.pointSize: OstrelStyle.bodySize }
        }
        Label { text: qsTr("No telemetry or raw motion data is collected."); color: OstrelStyle.ink; font.pointSize: OstrelStyle.bodySize; Layout.fillWidth: true; wrapMode: Text.Wrap }
        Label { text: qsTr("Uses MIT-licensed XCB code."); color: OstrelStyle.ink; font.pointSize: OstrelStyle.bodySize; Layout.fillWidth: true; wrapMode: Text.Wrap }
        BrandButton {
            objectName: "open-source-licenses"
            text: qsTr("Open Source Licenses")
            Layout.bottomMargin: 12
            onClicked: view.licencesRequested()
        }
    }
}
