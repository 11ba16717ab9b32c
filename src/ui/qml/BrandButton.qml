import QtQuick
import QtQuick.Controls
import "Reveal.js" as Reveal

// A button that Enter activates as well as Space, and that is reached by Tab.
Button {
    id: control
    property bool prominent: false
    property bool destructive: false
    focusPolicy: Qt.StrongFocus
    highlighted: prominent
    Accessible.name: text
    onActiveFocusChanged: if (activeFocus) Reveal.into(control)
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    palette.buttonText: destructive ? OstrelStyle.destructive : (prominent ? "#ffffff" : OstrelStyle.ink)
    palette.highlightedText: "#ffffff"
}
