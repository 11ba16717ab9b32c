import QtQuick
import QtQuick.Controls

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

    // Ctrl+Q quits from every window, as on the rest of the desktop.
    Shortcut { sequence: "Ctrl+Q"; onActivated: Qt.quit() }
}
