#include "ui/DiagnosticsExporter.h"

#include "support/TemporaryDirectory.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <sys/resource.h>

namespace tavrin {
namespace {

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
  EXPECT_TRUE(exporter.exportText("x", "tavrin-diagnostics.txt").isEmpty());
  EXPECT_TRUE(directory.path().empty() || std::filesystem::is_empty(directory.path()));
}

TEST_F(DiagnosticsExporterTests, write_failureLeavesTheExistingFileUntouched) {
  ASSERT_TRUE(DiagnosticsExporter::write("old report", path("report.txt")));
  // A full disk, as far as this process can tell: files may not grow past
  // 1 KiB (root too), and the write fails instead of stopping the process.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = DiagnosticsExporter::write(QString(64 * 1024, 'x'), path("report.txt"));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(written);
  EXPECT_EQ(contents(path("report.txt")), "old report");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()), {}), 1) << "no temporary left";
}

TEST_F(DiagnosticsExporterTests, write_intoMissingFolderFails) {
  EXPECT_FALSE(DiagnosticsExporter::write("x", path("no-such-folder/report.txt")));
}

}  // namespace
}  // namespace tavrin
