/*
 * Loads the four pointer settings from the stored defaults and writes each change back. Loading
 * fills the fields directly, with no signal and no write. The setters share one template, so each
 * change is signalled, stored and followed by a reset of the pointer adjustment.
 */
#include "receiver/MouseReceiver.h"

#include "pointer/SettingBounds.h"

namespace tavrin {

void MouseReceiver::loadSettings() {
  pointerSensitivity_ = defaults_.doubleValue(pointerSensitivityKey, defaultPointerSensitivity);
  verticalSensitivity_ = defaults_.doubleValue(verticalSensitivityKey, defaultVerticalSensitivity);
  // An absent flag loads as false, the fallback boolValue takes by default.
  reverseHorizontal_ = defaults_.boolValue(reverseHorizontalKey);
  reverseVertical_ = defaults_.boolValue(reverseVerticalKey);
}

// Each assignment is stored as given and drops the carried remainders, so a
// fraction of the old scale never leaks into the new one.
template <class T>
void MouseReceiver::assignSetting(T& field, T value, void (MouseReceiver::*changed)(), const char* key) {
  // The signal goes out before the key is written: a directly connected slot sees the new field
  // but still the old stored value.
  assign(field, value, changed);
  defaults_.setValue(key, value);
  pointerAdjustment_.reset();
}

void MouseReceiver::setPointerSensitivity(double value) {
  assignSetting(pointerSensitivity_, value, &MouseReceiver::pointerSensitivityChanged, pointerSensitivityKey);
}

void MouseReceiver::setVerticalSensitivity(double value) {
  assignSetting(verticalSensitivity_, value, &MouseReceiver::verticalSensitivityChanged, verticalSensitivityKey);
}

void MouseReceiver::setReverseHorizontal(bool value) {
  assignSetting(reverseHorizontal_, value, &MouseReceiver::reverseHorizontalChanged, reverseHorizontalKey);
}

void MouseReceiver::setReverseVertical(bool value) {
  assignSetting(reverseVertical_, value, &MouseReceiver::reverseVerticalChanged, reverseVerticalKey);
}

}  // namespace tavrin
