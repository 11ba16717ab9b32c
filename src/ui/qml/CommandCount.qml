import QtQuick
import QtQuick.Controls
import Tavrin.Ui

// "%n commands", read from the hub at most four times a second: the views
// draw on the thread that handles the watch's commands, and a redraw for
// every command would hold up the next one.
Label {
    id: count
    required property MouseReceiver receiver
    property real shown: 0
    Component.onCompleted: shown = receiver.eventCount

    text: qsTr("%n commands", "", shown)

    Timer {
        interval: 250
        repeat: true
        running: count.visible && count.receiver.eventCount !== count.shown
        onTriggered: count.shown = count.receiver.eventCount
    }
}
