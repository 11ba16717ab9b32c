import QtQuick

// The brand mark; decoration only.
Image {
    property real size: 38
    width: size
    height: size
    sourceSize.width: size
    sourceSize.height: size
    fillMode: Image.PreserveAspectFit
    source: "icons/BrandIcon.svg"
    Accessible.ignored: true
}
