import QtQuick

// The brand mark; decoration only.
Image {
    property real size: 38
    width: size
    height: size
    sourceSize: Qt.size(size * 2, size * 2)
    fillMode: Image.PreserveAspectFit
    source: "icons/BrandIcon.svg"
    Accessible.ignored: true
}
