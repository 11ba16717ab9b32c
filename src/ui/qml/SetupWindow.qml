import QtQuick
import Tavrin.Ui
import QtQuick.Window

// The window "setup": steps, ready page, and the way into the settings.
BrandWindow {
    id: window
    objectName: "setupWindow"
    required property MouseReceiver receiver
    required property QtObject flow
    required property QtObject settings
    required property QtObject licences
    // Why Bluetooth is not ready (reason, advice, check()); none under test.
    property QtObject bluetooth: null
    // Set where this window stands in for the main window, which is hidden
    // meanwhile: then it carries the status, Emergency Stop and Quit.
    property QtObject shell: null

    // Not the main window's "Tavrin": the two are told apart in the
    // desktop's window list, where Qt adds the program's name ("Setup — Tavrin").
    title: qsTr("Setup")
    // Opens at its natural size where the screen has room for it, else as
    // large as the screen allows; the user may resize it, and the page and
    // the sidebar scroll where the text does not fit (large fonts, 200 %).
    minimumWidth: 480
    minimumHeight: 320
    Component.onCompleted: {
        width = Math.max(minimumWidth, Math.min(content.implicitWidth, Screen.desktopAvailableWidth - 32))
        height = Math.max(minimumHeight, Math.min(content.implicitHeight, Screen.desktopAvailableHeight - 64))
    }

    // Each showing of the window runs the step clamp again. Qt does not
    // tell a closed window's "visible" change reliably, so whoever shows the
    // window calls present(), and closing says so itself.
    function present() {
        if (!visible)
            flow.appear()
        show()
        raise()
        requestActivate()
    }
    // Told to whoever owns the window, which may let it go until next time.
    signal dismissed()
    onClosing: {
        flow.disappear()
        dismissed()
    }

    function showSettings() { content.showSettings() }

    MacSetupView {
        id: content
        anchors.fill: parent
        receiver: window.receiver
        flow: window.flow
        settings: window.settings
        licences: window.licences
        bluetooth: window.bluetooth
        shell: window.shell
        onDismissRequested: window.close()
    }
}
