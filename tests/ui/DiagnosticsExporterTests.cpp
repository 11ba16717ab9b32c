/*
 * Checks how a text report reaches a file, either through a place chooser or by a direct write to
 * a path. The chooser is a callback: it gets the suggested name and returns a path, or an empty
 * string for a cancelled choice. The write tests look at both the result and the folder
 * afterwards, since a failed write must leave the old file as it was and no temporary file behind.
 * Each test works in its own temporary directory, and those that change process-wide settings put
 * them back before checking results.
 */
#include "ui/DiagnosticsExporter.h"

#include "support/TemporaryDirectory.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

namespace tavrin {
namespace {

// A file that can't be opened gives the marker "<missing>", which keeps it apart from an empty
// file.
QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class DiagnosticsExporterTests : public ::testing::Test {
 protected:
  QString path(const char* name) const { return QString::fromStdString((directory.path() / name).string()); }
  test::TemporaryDirectory directory;
};

TEST_F(DiagnosticsExporterTests, export_writesUtf8AtTheChosenPlace_andOffersTheSuggestedName) {
  QString offered;
  const DiagnosticsExporter exporter([&](const QString& suggested) {
    offered = suggested;
    return path("report.txt");
  });
  EXPECT_EQ(exporter.exportText(QString::fromUtf8("app_version=1 (\xc3\xa9)\nreceived=0"), "tavrin-diagnostics.txt"),
            path("report.txt"));
  EXPECT_EQ(offered, "tavrin-diagnostics.txt");
  EXPECT_EQ(contents(path("report.txt")), QByteArray("app_version=1 (\xc3\xa9)\nreceived=0"));
}

TEST_F(DiagnosticsExporterTests, export_cancelledWritesNothing) {
  const DiagnosticsExporter exporter([](const QString&) { return QString(); });
  EXPECT_EQ(exporter.exportText("x", "tavrin-diagnostics.txt"), QString());
  EXPECT_TRUE(directory.path().empty() || std::filesystem::is_empty(directory.path()));
}

TEST_F(DiagnosticsExporterTests, write_failureLeavesTheExistingFileUntouched) {
  ASSERT_TRUE(DiagnosticsExporter::write("old report", path("report.txt")));
  // A full disk, as far as this process can tell: files may not grow past
  // 1 KiB (root too), and the write fails instead of stopping the process.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit is lowered; the hard limit stays, so an unprivileged process can raise the
  // soft one again afterwards.
  rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 64 * 1024 characters make 65536 bytes, far over the limit of 1024. The outcome is kept in a
  // variable so that limit and signal handling are restored before anything is asserted.
  const bool written = bool(DiagnosticsExporter::write(QString(64 * 1024, 'x'), path("report.txt")));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(written);
  EXPECT_EQ(contents(path("report.txt")), "old report");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()), {}), 1) << "no temporary left";
}

TEST_F(DiagnosticsExporterTests, write_intoMissingFolderFails) {
  EXPECT_FALSE(DiagnosticsExporter::write("x", path("no-such-folder/report.txt")));
}

TEST_F(DiagnosticsExporterTests, write_replacesALinkAtThePath_neverWritesItsTarget) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(DiagnosticsExporter::write("victim", path("victim.txt")));
  fs::create_directory(directory.path() / "elsewhere");
  struct Case {
    const char* link;
    fs::path target;
  };
  for (const Case& c : {Case{"to-a-file.txt", directory.path() / "victim.txt"},
                        Case{"dangling.txt", directory.path() / "elsewhere" / "made.txt"}}) {
    SCOPED_TRACE(c.link);
    fs::create_symlink(c.target, directory.path() / c.link);
    const auto written = DiagnosticsExporter::write("report", path(c.link));
    ASSERT_TRUE(written) << written.error().toStdString();
    // symlink_status looks at the path itself without following a link, so a regular file here
    // proves that the link was replaced.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(directory.path() / c.link)));
    EXPECT_EQ(contents(path(c.link)), "report");
  }
  EXPECT_EQ(contents(path("victim.txt")), "victim");
  // Its folder exists, so following the dangling link would have created this file.
  EXPECT_FALSE(fs::exists(directory.path() / "elsewhere" / "made.txt"));
}

TEST_F(DiagnosticsExporterTests, write_refusesWhatItCannotWriteSafely_andSaysWhy) {
  namespace fs = std::filesystem;
  fs::create_directory(directory.path() / "folder");
  // A write that simply opened this pipe would block, as nobody reads from it.
  ASSERT_EQ(::mkfifo((directory.path() / "pipe").c_str(), 0600), 0);
  fs::create_directory(directory.path() / "shared");
  fs::permissions(directory.path() / "shared", fs::perms::all);  // 0777, no sticky bit
  struct Case {
    const char* name;
    const char* why;
  };
  for (const Case& c : {Case{"folder", "is a folder"}, Case{"pipe", "is not a regular file"},
                        Case{"shared/report.txt", "may be changed by every user"},
                        Case{"missing/report.txt", "No such file or directory"}}) {
    SCOPED_TRACE(c.name);
    const auto written = DiagnosticsExporter::write("report", path(c.name));
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().contains(QString::fromLatin1(c.why))) << written.error().toStdString();
    // section drops the last path component: for shared/report.txt the message must contain the
    // path up to shared.
    EXPECT_TRUE(written.error().contains(path(c.name).section('/', 0, -2))) << "names the place";
  }
  EXPECT_TRUE(fs::is_empty(directory.path() / "folder"));
  EXPECT_TRUE(fs::is_empty(directory.path() / "shared"));
  // A folder everyone writes in but no one may rename another's files in is fine.
  fs::permissions(directory.path() / "shared", fs::perms::all | fs::perms::sticky_bit);
  EXPECT_TRUE(DiagnosticsExporter::write("report", path("shared/report.txt")));
}

TEST_F(DiagnosticsExporterTests, write_keepsAReplacedFilesMode_andANewOneHasTheUmasks) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(DiagnosticsExporter::write("old", path("kept.txt")));
  // This is mode 0640; a replacement made with a common umask of 022 would have 0644 instead, so
  // the test can tell them apart.
  fs::permissions(directory.path() / "kept.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(DiagnosticsExporter::write("new", path("kept.txt")));
  EXPECT_EQ(fs::status(directory.path() / "kept.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The usual 0666 of a new file less a umask of 027 gives 0640, the mode expected below.
  const mode_t saved = ::umask(027);
  const bool written = bool(DiagnosticsExporter::write("fresh", path("fresh.txt")));
  ::umask(saved);
  ASSERT_TRUE(written);
  EXPECT_EQ(fs::status(directory.path() / "fresh.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(std::distance(fs::directory_iterator(directory.path()), {}), 2) << "no temporary left";
}

}  // namespace
}  // namespace tavrin
