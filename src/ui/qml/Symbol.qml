import QtQuick

// One of our drawn symbols, by file name under icons/.
Image {
    property string name
    property real size: 20
    width: size
    height: size
    sourceSize.width: size
    sourceSize.height: size
    fillMode: Image.PreserveAspectFit
    source: name.length > 0 ? "icons/" + name + ".svg" : ""
    Accessible.ignored: true
}
