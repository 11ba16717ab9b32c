#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace tavrin {

// The third-party notices shipped with the program, as paragraphs.
namespace LicenceNotices {

inline constexpr const char* resourcePath = ":/qt/qml/Tavrin/Ui/notices/ThirdPartyNotices.txt";

// Split at every "\n\n", pieces kept exactly as split (empty ones too);
// absent when the text holds nothing but white space.
std::optional<QStringList> paragraphs(const QString& text);

// Absent when the file is missing, unreadable, not UTF-8 or blank.
std::optional<QStringList> load(const QString& path);

}  // namespace LicenceNotices
}  // namespace tavrin
