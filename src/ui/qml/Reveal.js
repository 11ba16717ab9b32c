.pragma library

// Scrolls the nearest enclosing flickable so that `item` is in view: a
// control reached by Tab must not stay hidden below the fold. Called on
// keyboard focus only (visualFocus): a click must not move the button away
// from under the pointer between press and release.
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

