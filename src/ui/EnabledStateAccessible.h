#pragma once

namespace tavrin {

// Makes a disabled Qt Quick item report itself disabled to screen readers
// (AT-SPI's "enabled" and "sensitive" states). Qt 6.4 reports every item
// enabled. Call before the first view is shown; later calls do nothing.
void reportDisabledItems();

}  // namespace tavrin
