import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Ui

// The main window's controls that must stay in reach, at the top of the
// setup window where the setup window takes the main window's place (on
// Wayland, which places windows as it likes, one may cover the other):
// the connection status, Emergency Stop and Quit.
Rectangle {
    id: strip
    objectName: "mainControlsStrip"
    required property MouseReceiver receiver
    required property QtObject flow
    required property QtObject shell

    implicitHeight: row.implicitHeight + 16
    radius: 10
    color: OstrelStyle.surface

    RowLayout {
        id: row
        x: 12
        y: 8
        width: parent.width - 24
        spacing: 12
        Label {
            objectName: "stripStatus"
            Layout.fillWidth: true
            text: strip.flow.statusText
            wrapMode: Text.Wrap
            color: OstrelStyle.ink
            font.pointSize: OstrelStyle.captionSize
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        BrandButton {
            objectName: "stripEmergencyStop"
            text: qsTr("Emergency Stop")
            destructive: true
            enabled: strip.receiver.armed
            onClicked: strip.flow.emergencyStop()
        }
        BrandButton {
            objectName: "stripQuitButton"
            text: qsTr("Quit")
            onClicked: strip.shell.quit()
        }
    }
}
