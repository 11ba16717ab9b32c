#pragma once

#include <QString>
#include <QStringList>

namespace tavrin {

// Plasma 5's portal (5.27) is the one whose ways the pointer output has to
// work around: it scrolls a tenth of a notch per wheel step, and it adds the
// position of the last monitor it started streaming to every absolute
// point, whichever stream the point was addressed to (its streams carry no
// position either).
inline bool isPlasma5(const QString& currentDesktop, const QString& kdeSessionVersion) {
  return currentDesktop.split(u':').contains(QStringLiteral("KDE")) && kdeSessionVersion == u"5";
}

inline bool isPlasma5Session() {
  return isPlasma5(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), qEnvironmentVariable("KDE_SESSION_VERSION"));
}

}  // namespace tavrin
