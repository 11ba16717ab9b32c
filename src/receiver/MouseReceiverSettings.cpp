#include "receiver/MouseReceiver.h"

namespace tavrin {

namespace {

double storedDouble(const QSettings& defaults, const char* key, double fallback) {
  bool converts = false;
  const double value = defaults.value(key).toDouble(&converts);
  return converts ? value : fallback;
}

// Reads a switch as user defaults do: true, yes or a non-zero number; any
// other text is off, so a corrupt value leaves the switch at its default.
bool storedBool(const QSettings& defaults, const char* key) {
  const QVariant value = defaults.value(key);
  if (value.typeId() == QMetaType::Bool) {
    return value.toBool();
  }
  const QString text = value.toString().trimmed().toLower();
  if (text == QLatin1String("true") || text == QLatin1String("yes")) {
    return true;
  }
  bool isNumber = false;
  const double number = text.toDouble(&isNumber);
  return isNumber && number != 0;
}

}  // namespace

void MouseReceiver::loadSettings() {
  pointerSensitivity_ = storedDouble(defaults_, pointerSensitivityKey, 1.4);
  verticalSensitivity_ = storedDouble(defaults_, verticalSensitivityKey, 1.0);
  reverseHorizontal_ = storedBool(defaults_, reverseHorizontalKey);
  reverseVertical_ = storedBool(defaults_, reverseVerticalKey);
}

// Each assignment is stored as given and drops the carried remainders, so a
// fraction of the old scale never leaks into the new one.
template <class T>
void MouseReceiver::assignSetting(T& field, T value, void (MouseReceiver::*changed)(), const char* key) {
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
