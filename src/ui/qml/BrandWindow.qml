import QtQuick
import QtQuick.Controls
import "Reveal.js" as Reveal

// A window whose controls take the brand colours, light or dark.
ApplicationWindow {
    color: OstrelStyle.background
    palette.window: OstrelStyle.background
    palette.windowText: OstrelStyle.ink
    palette.base: OstrelStyle.surface
    palette.alternateBase: OstrelStyle.sidebar
    palette.text: OstrelStyle.ink
    palette.button: OstrelStyle.surface
    palette.buttonText: OstrelStyle.ink
    palette.highlight: OstrelStyle.accent
    palette.highlightedText: "#ffffff"
    palette.mid: OstrelStyle.divider
    palette.dark: OstrelStyle.secondary
    palette.light: OstrelStyle.surface
    palette.placeholderText: OstrelStyle.secondary

    // Ctrl+Q quits from every window, Ctrl+W closes the one it is pressed
    // in, as on the rest of the desktop.
    Shortcut { sequence: "Ctrl+Q"; onActivated: Qt.quit() }
    Shortcut { sequence: "Ctrl+W"; onActivated: close() }

    // Whatever the keyboard reaches scrolls into view first. Not on a click:
    // the control must not move away between press and release.
    onActiveFocusItemChanged: if (activeFocusItem && Reveal.keyboardFocus(activeFocusItem)) Reveal.into(activeFocusItem)
}
