import QtQuick
import Tavrin.Ui

// The status panel: frameless by the tray icon, or a small ordinary window
// where the desktop has no tray.
BrandWindow {
    id: window
    objectName: "statusPanelWindow"
    required property MouseReceiver receiver
    required property QtObject flow
    required property QtObject shell
    required property bool byTray

    title: qsTr("Tavrin")
    flags: byTray ? (Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint) : Qt.Window
    width: 340
    height: content.implicitHeight
    minimumWidth: 340
    maximumWidth: 340
    minimumHeight: height
    maximumHeight: height

    signal dismissed()
    onClosing: dismissed()

    // A panel by the tray goes away when the user looks elsewhere, or on Escape.
    onActiveChanged: if (byTray && !active) close()
    Shortcut { sequence: "Escape"; enabled: window.byTray; onActivated: window.close() }

    MacStatusView {
        id: content
        anchors.fill: parent
        receiver: window.receiver
        flow: window.flow
        shell: window.shell
    }
}
