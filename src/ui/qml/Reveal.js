.pragma library

// Scrolls the nearest enclosing flickable so that `item` is in view: a
// control reached by the keyboard must not stay hidden below the fold.
function into(item) {
    for (var p = item.parent; p; p = p.parent) {
        if (p.contentY !== undefined && p.flickableDirection !== undefined) {
            var top = item.mapToItem(p.contentItem, 0, 0).y
            if (top < p.contentY)
                p.contentY = Math.max(0, top - 8)
            else if (top + item.height > p.contentY + p.height)
                p.contentY = Math.min(Math.max(0, p.contentHeight - p.height), top + item.height - p.height + 8)
            return
        }
    }
}

// Whether focus came by anything but a click: Tab, a dialog's first
// button, the window coming back after a dialog: then a control shows its
// focus ring. A clicked one shows none, as elsewhere on the desktop.
function keyboardFocus(item) {
    return item.activeFocus && item.focusReason !== Qt.MouseFocusReason
}
