import QtQuick
import Tavrin.Ui

// The status panel: frameless by the tray icon, or the main window where
// the desktop has no tray.
BrandWindow {
    id: window
    objectName: "statusPanelWindow"
    required property MouseReceiver receiver
    required property QtObject flow
    required property QtObject shell
    required property bool byTray

    title: qsTr("Tavrin")
    flags: byTray ? (Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint) : Qt.Window
    width: content.implicitWidth
    height: content.implicitHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    signal dismissed()
    onClosing: dismissed()

    // A panel by the tray goes away when the user looks elsewhere, or on
    // Escape. Shown, it is ready for the keyboard: Tab and Space reach
    // every button, the stop first when there is one to press.
    onActiveChanged: {
        if (byTray && !active)
            close()
        else if (active && (!activeFocusItem || activeFocusItem === contentItem))
            content.focusFirst()
    }
    Shortcut { sequence: "Escape"; enabled: window.byTray; onActivated: window.close() }

    MacStatusView {
        id: content
        anchors.fill: parent
        receiver: window.receiver
        flow: window.flow
        shell: window.shell
        mainWindow: !window.byTray
    }

}
