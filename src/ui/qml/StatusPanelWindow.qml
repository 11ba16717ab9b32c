import QtQuick
import QtQuick.Controls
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
    // As tall as its content, but never taller than the screen (large text
    // on a small screen at 200 %): then it scrolls.
    readonly property real roomOnScreen: Screen.desktopAvailableHeight > 0 ? Screen.desktopAvailableHeight
                                                                            : content.implicitHeight
    // The limits follow the content, not the size: Qt 6.8 holds a new size
    // within the old limits, so limits bound to the size would never grow.
    readonly property real fittedHeight: Math.min(content.implicitHeight, roomOnScreen)
    width: content.implicitWidth
    height: fittedHeight
    minimumWidth: content.implicitWidth
    maximumWidth: content.implicitWidth
    minimumHeight: fittedHeight
    maximumHeight: fittedHeight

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

    ScrollView {
        id: scroller
        objectName: "panelScroller"
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: content.implicitHeight
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        ScrollBar.vertical: ScrollBar {
            objectName: "panelScrollBar"
            parent: scroller
            x: scroller.width - width
            height: scroller.availableHeight
            policy: scroller.contentHeight > scroller.availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        MacStatusView {
            id: content
            width: scroller.availableWidth
            height: implicitHeight
            receiver: window.receiver
            flow: window.flow
            shell: window.shell
            mainWindow: !window.byTray
        }
    }

}
