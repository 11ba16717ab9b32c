pragma Singleton
import QtQuick

// The brand colours, a light and a dark set, chosen by the desktop's palette.
QtObject {
    readonly property SystemPalette system: SystemPalette { colorGroup: SystemPalette.Active }
    readonly property bool dark: system.window.hslLightness < 0.5

    readonly property color background: dark ? "#1c1e22" : "#f6f4ef"
    readonly property color sidebar: dark ? "#25282d" : "#ebe7de"
    readonly property color surface: dark ? "#30343a" : "#ffffff"
    readonly property color ink: dark ? "#eceef0" : "#1f2328"
    readonly property color secondary: dark ? "#a9b0b9" : "#5b626b"
    readonly property color accent: dark ? "#6aa3ff" : "#2259c4"
    // Text on an accent fill: dark on the light dark-theme accent.
    readonly property color accentText: dark ? "#0c1a30" : "#ffffff"
    readonly property color destructive: dark ? "#ff7b72" : "#b42318"
    readonly property color divider: dark ? "#3c4148" : "#d8d3c8"

    // Text sizes in points, from the desktop's own font size, so that a
    // larger desktop font makes every text larger.
    readonly property real base: Qt.application.font.pointSize > 0 ? Qt.application.font.pointSize
                                                                   : Qt.application.font.pixelSize * 0.75
    readonly property real captionSize: base * 0.85
    readonly property real footnoteSize: base * 0.92
    readonly property real calloutSize: base
    readonly property real bodySize: base
    readonly property real headlineSize: base * 1.1
    readonly property real title3Size: base * 1.5
    readonly property real titleSize: base * 1.7
    readonly property real codeSize: base * 3
    // Fixed widths grow with a desktop font above 10 pt, so that what fits
    // at the usual size still fits (the panel's 340 becomes 612 at 18 pt).
    readonly property real widthScale: Math.max(1, base / 10)
}
