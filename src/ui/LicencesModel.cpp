/*
 * Reloads the notices from the stored path; failure leaves an empty list and loaded() false.
 */
#include "ui/LicencesModel.h"

#include "ui/LicenceNotices.h"

#include <optional>

namespace tavrin {

void LicencesModel::reload() {
  const auto loaded = LicenceNotices::load(path_);
  loaded_ = loaded.has_value();
  paragraphs_ = loaded.value_or(QStringList());
  emit changed();
}

}  // namespace tavrin
