import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Ui

// On Linux: a Qt Quick view; "Mac" in the name only keeps the original view's name.
// The tray panel: connection state, status, emergency stop, way into setup.
Rectangle {
    id: view
    objectName: "statusView"
    required property MouseReceiver receiver
    required property QtObject flow
    required property QtObject shell
    // Without a tray this is the program's main window: it says what closing
    // it does and offers Quit.
    property bool mainWindow: false

    function focusFirst() {
        (stopButton.enabled ? stopButton : setupButton).forceActiveFocus(Qt.TabFocusReason)
    }

    implicitWidth: 340 * OstrelStyle.widthScale
    implicitHeight: column.implicitHeight + 36
    color: OstrelStyle.background

    ColumnLayout {
        id: column
        x: 18
        y: 18
        width: parent.width - 36
        spacing: 16

        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            OstrelBrand { size: 38 }
            ColumnLayout {
                spacing: 3
                Label {
                    text: qsTr("Tavrin")
                    color: OstrelStyle.ink
                    font.pointSize: OstrelStyle.headlineSize
                    font.bold: true
                }
                Label {
                    objectName: "panelSubtitle"
                    text: view.receiver.armed ? qsTr("Controlling this computer") : qsTr("Connected · Paused")
                    color: OstrelStyle.secondary
                    font.pointSize: OstrelStyle.captionSize
                    // Kept in place when hidden, so the header keeps its height.
                    opacity: view.receiver.sessionConnected ? 1 : 0
                    Accessible.ignored: !view.receiver.sessionConnected
                }
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                objectName: "statusDot"
                width: 7
                height: 7
                radius: 3.5
                color: view.receiver.sessionConnected ? OstrelStyle.accent : OstrelStyle.secondary
                Accessible.ignored: true
            }
        }

        // Its padding is part of its own height, so every wrapped line fits.
        Label {
            objectName: "panelStatus"
            Layout.fillWidth: true
            padding: 12
            text: view.flow.statusText
            wrapMode: Text.Wrap
            color: OstrelStyle.ink
            font.pointSize: OstrelStyle.calloutSize
            background: Rectangle { radius: 10; color: OstrelStyle.surface }
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Label {
            objectName: "panelPairingCode"
            visible: !view.receiver.sessionConnected && view.receiver.pairingCode.length > 0
            Accessible.ignored: !visible
            Layout.fillWidth: true
            text: qsTr("Pairing code: %1").arg(view.receiver.pairingCode)
            color: OstrelStyle.ink
            font.pointSize: OstrelStyle.calloutSize
            font.bold: true
        }

        // What Escape cannot do: beside the status, never in its place.
        Label {
            objectName: "panelEscape"
            visible: text !== ""
            Accessible.ignored: !visible
            Layout.fillWidth: true
            text: view.flow.escapeText
            wrapMode: Text.Wrap
            color: OstrelStyle.secondary
            font.pointSize: OstrelStyle.captionSize
        }
        // Why input access is off (the desktop ended it, say), and after
        // setup the way back in one press.
        Label {
            objectName: "panelInputAccess"
            visible: !view.receiver.accessibilityGranted && view.flow.denialReason.length > 0
            Accessible.ignored: !visible
            Layout.fillWidth: true
            text: view.flow.denialReason
            wrapMode: Text.Wrap
            color: OstrelStyle.ink
            font.pointSize: OstrelStyle.captionSize
        }
        BrandButton {
            objectName: "completeSetupButton"
            visible: !view.receiver.accessibilityGranted
            text: view.flow.setupCompleted ? qsTr("Grant access") : qsTr("Complete setup")
            prominent: true
            onClicked: view.flow.setupCompleted ? view.flow.grantAccess() : view.shell.showSetup()
        }
        Label {
            objectName: "panelHint"
            visible: view.receiver.accessibilityGranted
            text: view.receiver.armed ? qsTr("Control is active on your watch.") : qsTr("Start and pause from your watch.")
            color: OstrelStyle.secondary
            font.pointSize: OstrelStyle.captionSize
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: OstrelStyle.divider }

        RowLayout {
            Layout.fillWidth: true
            BrandButton {
                id: setupButton
                objectName: "setupAndSettingsButton"
                text: qsTr("Setup & settings")
                onClicked: view.shell.showSetup()
            }
            Item { Layout.fillWidth: true }
            BrandButton {
                id: stopButton
                objectName: "panelEmergencyStop"
                text: qsTr("Emergency Stop")
                destructive: true
                enabled: view.receiver.armed
                onClicked: view.flow.emergencyStop()
            }
        }

        CommandCount {
            objectName: "panelCount"
            receiver: view.receiver
            color: OstrelStyle.secondary
            font.pointSize: OstrelStyle.captionSize
        }

        Rectangle { visible: view.mainWindow; Layout.fillWidth: true; height: 1; color: OstrelStyle.divider }
        RowLayout {
            visible: view.mainWindow
            Layout.fillWidth: true
            spacing: 12
            Label {
                objectName: "closeExplanation"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: OstrelStyle.secondary
                font.pointSize: OstrelStyle.captionSize
                text: qsTr("Closing this window keeps Tavrin running for your watch; open Tavrin again to come back. Quit stops it.")
            }
            BrandButton {
                objectName: "quitButton"
                text: qsTr("Quit")
                onClicked: view.shell.quit()
            }
        }
    }
}
