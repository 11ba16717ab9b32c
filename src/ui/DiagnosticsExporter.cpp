#include "ui/DiagnosticsExporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavrin {

namespace {

QString reason(const QString& what, int error) {
  return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// A new file of ours beside the chosen one, removed unless kept; made with
// the mode any new file gets (0666 less the umask).
class Temporary {
 public:
  explicit Temporary(const QString& stem) {
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      name_ = QFile::encodeName(stem + QString::number(QRandomGenerator::global()->generate64(), 36));
      fd_ = ::open(name_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd_ < 0 && errno != EEXIST) break;
    }
  }
  ~Temporary() {
    if (fd_ < 0) return;
    ::close(fd_);
    if (!kept_) ::unlink(name_.constData());
  }
  int fd() const { return fd_; }
  const QByteArray& name() const { return name_; }
  void keep() { kept_ = true; }

 private:
  QByteArray name_;
  int fd_ = -1;
  bool kept_ = false;
};

bool writeAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += written;
  }
  return true;
}

}  // namespace

std::expected<QString, QString> DiagnosticsExporter::exportText(const QString& text,
                                                                const QString& suggestedName) const {
  const QString path = askWhere_ ? askWhere_(suggestedName) : QString();
  if (path.isEmpty()) {
    return QString();
  }
  if (auto written = write(text, path); !written) {
    return std::unexpected(written.error());
  }
  return path;
}

std::expected<void, QString> DiagnosticsExporter::write(const QString& text, const QString& path) {
  const QByteArray target = QFile::encodeName(path);
  const QString shown = QDir::toNativeSeparators(path);
  // lstat: the link itself, not what it points at.
  struct stat existing {};
  if (::lstat(target.constData(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
    return std::unexpected(S_ISDIR(existing.st_mode) ? shown + QStringLiteral(" is a folder")
                                                     : shown + QStringLiteral(" is not a regular file"));
  }
  const QString folder = QFileInfo(path).absolutePath();
  struct stat parent {};
  if (::stat(QFile::encodeName(folder).constData(), &parent) != 0) {
    return std::unexpected(reason(QDir::toNativeSeparators(folder), errno));
  }
  // Anyone may swap files in such a folder (no sticky bit): what we wrote
  // could be replaced under the name we report.
  if ((parent.st_mode & S_IWOTH) != 0 && (parent.st_mode & S_ISVTX) == 0) {
    return std::unexpected(QDir::toNativeSeparators(folder) +
                           QStringLiteral(" may be changed by every user; choose a folder of your own"));
  }
  Temporary file(folder + QStringLiteral("/.") + QFileInfo(path).fileName() + QStringLiteral("."));
  if (file.fd() < 0) {
    return std::unexpected(reason(QDir::toNativeSeparators(folder), errno));
  }
  // A file replaced keeps its mode.
  const bool replacing = S_ISREG(existing.st_mode);
  if ((replacing && ::fchmod(file.fd(), existing.st_mode & 07777) != 0) || !writeAll(file.fd(), text.toUtf8()) ||
      ::fsync(file.fd()) != 0) {
    return std::unexpected(reason(shown, errno));
  }
  // rename replaces a link at `path` itself.
  if (::rename(file.name().constData(), target.constData()) != 0) {
    return std::unexpected(reason(shown, errno));
  }
  file.keep();
  return {};
}

}  // namespace tavrin
