#include "app/RootGuard.h"

#include <QTextStream>

#include <unistd.h>

namespace tavrin {

RootGuard::RootGuard(QCommandLineParser& parser)
    : parser_(parser),
      allowRoot_(QStringLiteral("allow-root"),
                 QStringLiteral("Run even as root (refused otherwise, with exit status %1).").arg(refusedExitCode)) {
  parser.addOption(allowRoot_);
}

bool RootGuard::permitsStart() const {
  // A real uid of 0 could take the effective one back to root at any time.
  const bool root = ::geteuid() == 0 || ::getuid() == 0;
  if (!root || parser_.isSet(allowRoot_)) {
    return true;
  }
  QTextStream(stderr) << "tavrin-receiver: refusing to run as root; run it as the desktop user, "
                         "or pass --allow-root if you really mean to.\n";
  return false;
}

}  // namespace tavrin
