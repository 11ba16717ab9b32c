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

    title: qsTr("Tavrin")
    width: content.implicitWidth
    height: content.implicitHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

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
        onDismissRequested: window.close()
    }
}
