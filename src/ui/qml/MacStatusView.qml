import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Ui

// On Linux: a Qt Quick view; "Mac" in the name only keeps the original view's name.
// The tray panel: connection state, status, emergency stop, way into setup.
Rectangle {
    id: view
    required property MouseReceiver receiver
    required property QtObject flow
    required property QtObject shell

    implicitWidth: 340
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
                Text {
                    text: qsTr("Tavrin")
                    color: OstrelStyle.ink
                    font.pixelSize: OstrelStyle.headlineSize
                    font.bold: true
                }
                Text {
                    objectName: "panelSubtitle"
                    text: view.receiver.armed ? qsTr("Controlling this computer") : qsTr("Connected · Paused")
                    color: OstrelStyle.secondary
                    font.pixelSize: OstrelStyle.captionSize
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

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: statusText.implicitHeight + 24
            radius: 10
            color: OstrelStyle.surface
            Text {
                id: statusText
                objectName: "panelStatus"
                x: 12
                y: 12
                width: parent.width - 24
                text: view.flow.statusText
                wrapMode: Text.Wrap
                color: OstrelStyle.ink
                font.pixelSize: OstrelStyle.calloutSize
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        BrandButton {
            objectName: "completeSetupButton"
            visible: !view.receiver.accessibilityGranted
            text: qsTr("Complete setup")
            prominent: true
            onClicked: view.shell.showSetup()
        }
        Text {
            objectName: "panelHint"
            visible: view.receiver.accessibilityGranted
            text: view.receiver.armed ? qsTr("Control is active on your watch.") : qsTr("Start and pause from your watch.")
            color: OstrelStyle.secondary
            font.pixelSize: OstrelStyle.captionSize
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }

        Rectangle { Layout.fillWidth: true; height: 1; color: OstrelStyle.divider }

        RowLayout {
            Layout.fillWidth: true
            BrandButton {
                objectName: "setupAndSettingsButton"
                text: qsTr("Setup & settings")
                onClicked: view.shell.showSetup()
            }
            Item { Layout.fillWidth: true }
            BrandButton {
                objectName: "panelEmergencyStop"
                text: qsTr("Emergency Stop")
                destructive: true
                enabled: view.receiver.armed
                onClicked: view.flow.emergencyStop()
            }
        }

        Text {
            objectName: "panelCount"
            text: qsTr("%n commands", "", view.receiver.eventCount)
            color: OstrelStyle.secondary
            font.pixelSize: OstrelStyle.captionSize
        }
    }
}
