import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavrin.Ui

// The page of the current step, or the ready page once setup is complete.
ColumnLayout {
    id: pages
    required property MouseReceiver receiver
    required property QtObject flow
    property QtObject bluetooth: null
    // A sheet or alert over the page keeps the keyboard.
    property bool keyboardInSheet: false
    signal resetRequested()
    spacing: 20
    property bool focusCodeWhenShown: false

    // A new page takes the keyboard at its heading, which a screen reader
    // then reads: the button that led here may be gone with the old page.
    readonly property var headings: ({ "welcome": welcomeHeading, "permissions": permissionsHeading,
                                       "pairing": pairingHeading, "try": tryHeading, "ready": readyHeading })
    readonly property string shownPage: flow.page
    // Later, once the new page is in the window.
    onShownPageChanged: Qt.callLater(focusHeading)
    function focusHeading() {
        const heading = headings[shownPage]
        if (heading && !keyboardInSheet)
            heading.takeFocus()
    }

    // Welcome
    ColumnLayout {
        objectName: "welcomePage"
        visible: pages.flow.page === "welcome"
        // Out of the item tree while hidden: a screen reader lists what is in it.
        parent: pages.flow.page === "welcome" ? pages : null
        spacing: 20
        Layout.fillWidth: true
        PageHeading {
            id: welcomeHeading
            Layout.fillWidth: true
            symbol: "watch"
            title: qsTr("Your wrist. Your cursor.")
            message: qsTr("Connect your Apple Watch and control this computer with a turn of your wrist.")
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: OstrelStyle.ink
            font.pointSize: OstrelStyle.bodySize
            text: qsTr("First allow Bluetooth and input, then pair your watch. After setup, all everyday controls stay on your wrist.")
        }
    }

    // Permissions
    ColumnLayout {
        objectName: "permissionsPage"
        visible: pages.flow.page === "permissions"
        parent: pages.flow.page === "permissions" ? pages : null
        spacing: 20
        Layout.fillWidth: true
        PageHeading {
            id: permissionsHeading
            Layout.fillWidth: true
            symbol: "desktop"
            title: qsTr("Allow your watch to connect")
            message: qsTr("Tavrin needs Bluetooth to connect and input access to move the pointer and click.")
        }
        ReadinessRow { Layout.fillWidth: true; condition: pages.receiver.bluetoothReady; title: qsTr("Bluetooth is ready") }
        // Why not, and what to do; the command can be copied.
        ColumnLayout {
            visible: !pages.receiver.bluetoothReady && pages.bluetooth !== null && pages.bluetooth.reason.length > 0
            spacing: 4
            Layout.fillWidth: true
            Layout.leftMargin: 26
            Label {
                objectName: "bluetoothReason"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: OstrelStyle.ink
                font.pointSize: OstrelStyle.calloutSize
                text: pages.bluetooth ? pages.bluetooth.reason : ""
            }
            TextEdit {
                objectName: "bluetoothAdvice"
                Layout.fillWidth: true
                wrapMode: TextEdit.Wrap
                readOnly: true
                selectByMouse: true
                color: OstrelStyle.secondary
                font.pointSize: OstrelStyle.calloutSize
                text: pages.bluetooth ? pages.bluetooth.advice : ""
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        RowLayout {
            visible: !pages.receiver.bluetoothReady
            spacing: 12
            BrandButton {
                objectName: "checkBluetoothButton"
                text: qsTr("Check Bluetooth")
                onClicked: {
                    pages.flow.checkBluetooth()
                    if (pages.bluetooth)
                        pages.bluetooth.check()
                }
            }
            Label {
                objectName: "bluetoothCheckedAt"
                visible: pages.bluetooth !== null && text.length > 0
                color: OstrelStyle.secondary
                font.pointSize: OstrelStyle.captionSize
                text: !pages.bluetooth ? ""
                    : pages.bluetooth.checking ? qsTr("Checking…")
                    : pages.bluetooth.checkedAt.length > 0 ? qsTr("Checked at %1").arg(pages.bluetooth.checkedAt) : ""
            }
        }
        ReadinessRow { Layout.fillWidth: true; condition: pages.receiver.accessibilityGranted; title: qsTr("Input access allowed") }
        BrandButton {
            objectName: "grantAccessButton"
            visible: !pages.receiver.accessibilityGranted
            text: qsTr("Grant access")
            prominent: true
            onClicked: pages.flow.grantAccess()
        }
        Label {
            objectName: "inputAccessHint"
            visible: !pages.receiver.accessibilityGranted
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: OstrelStyle.secondary
            font.pointSize: OstrelStyle.calloutSize
            text: qsTr("Tavrin moves the pointer through the X server's XTEST extension on X11, through the desktop's remote desktop portal on Wayland (the desktop asks you to allow it), or through /dev/uinput. This page updates automatically.")
                  + (pages.flow.denialReason.length > 0 ? "\n" + pages.flow.denialReason : "")
        }
        Label {
            objectName: "sharingIndicatorNote"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: OstrelStyle.secondary
            font.pointSize: OstrelStyle.calloutSize
            text: qsTr("On Wayland the desktop shows that the screen is shared for as long as your watch may move the pointer: its portal gives control of the pointer only with a screen share, which places the pointer on your monitors. Tavrin never reads the screen.")
        }
    }

    // Pairing
    ColumnLayout {
        objectName: "pairingPage"
        visible: pages.flow.page === "pairing"
        parent: pages.flow.page === "pairing" ? pages : null
        spacing: 20
        Layout.fillWidth: true
        PageHeading {
            id: pairingHeading
            Layout.fillWidth: true
            symbol: "watch-waves"
            title: qsTr("Pair your watch")
            message: qsTr("On Apple Watch, tap Find Mac and select this computer. Then enter the code below.")
        }
        RowLayout {
            objectName: "watchConnectedLabel"
            visible: pages.receiver.sessionConnected
            spacing: 8
            Symbol { name: "check-circle"; size: 18 }
            // A hidden item stays in the screen reader's tree unless it says so.
            Label { text: qsTr("Watch connected"); color: OstrelStyle.accent; font.pointSize: OstrelStyle.bodySize; Accessible.ignored: !visible }
        }
        ColumnLayout {
            visible: !pages.receiver.sessionConnected && pages.receiver.pairingCode.length > 0
            spacing: 8
            Layout.fillWidth: true
            // The button that asked for the code is gone: the keyboard goes on
            // to the code, where a screen reader reads it out.
            onVisibleChanged: if (visible && pages.focusCodeWhenShown) pairingCode.forceActiveFocus(Qt.OtherFocusReason)
            TextEdit {
                id: pairingCode
                objectName: "pairingCode"
                activeFocusOnTab: true
                text: pages.receiver.pairingCode
                readOnly: true
                selectByMouse: true
                color: OstrelStyle.ink
                font.pointSize: OstrelStyle.codeSize
                font.weight: Font.Medium
                font.family: "monospace"
                font.letterSpacing: 6
                Accessible.role: Accessible.StaticText
                Accessible.name: qsTr("Pairing code %1").arg(pages.receiver.pairingCode.split("").join(" "))
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: OstrelStyle.secondary
                font.pointSize: OstrelStyle.bodySize
                text: qsTr("Tap Pair with Mac on your watch. You only need this code for initial pairing.")
            }
        }
        BrandButton {
            objectName: "showPairingCodeButton"
            visible: !pages.receiver.sessionConnected && pages.receiver.pairingCode.length === 0
            text: qsTr("Show pairing code")
            prominent: true
            onClicked: {
                pages.focusCodeWhenShown = activeFocus
                pages.flow.showPairingCode()
            }
        }
        Label {
            objectName: "pairingStatus"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: OstrelStyle.secondary
            font.pointSize: OstrelStyle.calloutSize
            text: pages.flow.statusText
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: guide.implicitHeight + 32
            radius: 14
            color: OstrelStyle.surface
            WatchUsageGuide { id: guide; x: 16; y: 16; width: parent.width - 32 }
        }
        LinkButton {
            objectName: "resetPairingLink"
            text: qsTr("Reset pairing")
            destructive: true
            onClicked: pages.resetRequested()
        }
    }

    // Try-out
    ColumnLayout {
        objectName: "tryPage"
        visible: pages.flow.page === "try"
        parent: pages.flow.page === "try" ? pages : null
        spacing: 20
        Layout.fillWidth: true
        PageHeading {
            id: tryHeading
            Layout.fillWidth: true
            symbol: "cursor-motion"
            title: qsTr("Try it from your watch")
            message: qsTr("Tap Start control on your watch, then gently turn your wrist. Try a click and turn the Digital Crown to scroll.")
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: OstrelStyle.secondary
            font.pointSize: OstrelStyle.bodySize
            text: qsTr("You can pause on your watch at any time. The connection stays available.")
        }
        ReadinessRow { Layout.fillWidth: true; condition: pages.receiver.eventCount >= 1; title: qsTr("Mouse commands received") }
        CommandCount {
            objectName: "tryCount"
            receiver: pages.receiver
            color: OstrelStyle.ink
            font.pointSize: OstrelStyle.bodySize
        }
        BrandButton {
            objectName: "tryEmergencyStop"
            text: qsTr("Emergency Stop")
            destructive: true
            enabled: pages.receiver.armed
            onClicked: pages.flow.emergencyStop()
        }
    }

    // Ready
    ColumnLayout {
        objectName: "readyPage"
        visible: pages.flow.page === "ready"
        parent: pages.flow.page === "ready" ? pages : null
        spacing: 20
        Layout.fillWidth: true
        PageHeading {
            id: readyHeading
            Layout.fillWidth: true
            symbol: "cursor"
            title: qsTr("Your computer is ready")
            message: qsTr("Keep Tavrin open. Start and pause control on your watch.")
        }
        ReadinessRow { Layout.fillWidth: true; condition: pages.receiver.bluetoothReady; title: qsTr("Bluetooth is ready") }
        ReadinessRow { Layout.fillWidth: true; condition: pages.receiver.sessionConnected; title: qsTr("Watch connected") }
        // Its padding is part of its own height, so every wrapped line fits.
        Label {
            objectName: "readyStatus"
            Layout.fillWidth: true
            padding: 14
            wrapMode: Text.Wrap
            color: OstrelStyle.accent
            font.pointSize: OstrelStyle.bodySize
            text: pages.flow.statusText
            background: Rectangle { radius: 12; color: OstrelStyle.surface }
        }
        RowLayout {
            spacing: 12
            BrandButton {
                objectName: "pairAnotherButton"
                text: qsTr("Pair another watch")
                onClicked: pages.flow.pairAnother()
            }
            BrandButton {
                objectName: "readyEmergencyStop"
                text: qsTr("Emergency Stop")
                destructive: true
                enabled: pages.receiver.armed
                onClicked: pages.flow.emergencyStop()
            }
        }
    }
}
