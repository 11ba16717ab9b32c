/*
 * Checks how a notices text is cut into paragraphs and how a notices file is loaded. Loading gives
 * the same list of paragraphs or an absent value, so a caller sees one outcome for a missing,
 * undecodable or blank file. The last test loads the notices compiled into the program and looks
 * for the names and licence texts they must contain.
 */
#include "ui/LicenceNotices.h"

#include "support/TemporaryDirectory.h"

#include <QFile>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tavrin {
namespace {

using LicenceNotices::paragraphs;

TEST(LicenceNoticesTests, paragraphs_splitAtEveryDoubleLineFeedWithoutTrimming) {
  struct Case {
    QString text;
    QStringList expected;
  };
  // Matches are taken from the left without overlap. Three line feeds split once and leave the
  // third at the start of the next paragraph; four split twice with an empty paragraph between.
  const Case cases[] = {
      {"A\nB\n\nC", {"A\nB", "C"}},
      {"A\n\nB\n", {"A", "B\n"}},
      {"A\n\n\nB", {"A", "\nB"}},
      {"A\n\n\n\nB", {"A", "", "B"}},
      {"  A  ", {"  A  "}},
      {"A\n\n", {"A", ""}},
  };
  for (const auto& c : cases) {
    const auto got = paragraphs(c.text);
    ASSERT_TRUE(got.has_value()) << c.text.toStdString();
    EXPECT_EQ(*got, c.expected) << c.text.toStdString();
  }
}

TEST(LicenceNoticesTests, paragraphs_blankTextIsAbsent) {
  EXPECT_FALSE(paragraphs("").has_value());
  EXPECT_FALSE(paragraphs("\n\n\n").has_value());
  EXPECT_FALSE(paragraphs(" \t\n \n").has_value());
}

class LicenceFileTests : public ::testing::Test {
 protected:
  // Each call overwrites the same notices.txt; the bytes are written out when it returns, because
  // QFile closes as it goes out of scope.
  QString write(const QByteArray& bytes) {
    const QString path = QString::fromStdString((directory.path() / "notices.txt").string());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  test::TemporaryDirectory directory;
};

TEST_F(LicenceFileTests, load_missingInvalidOrBlankFileIsAbsent) {
  EXPECT_FALSE(LicenceNotices::load(QString::fromStdString((directory.path() / "none.txt").string())).has_value());
  // The bytes 0xff and 0xfe never occur in valid UTF-8.
  EXPECT_FALSE(LicenceNotices::load(write("Qt\n\n\xff\xfe broken")).has_value());
  EXPECT_FALSE(LicenceNotices::load(write("\n\n  \n")).has_value());
  EXPECT_FALSE(LicenceNotices::load(QString::fromStdString(directory.path().string())).has_value()) << "a folder";
}

TEST_F(LicenceFileTests, load_readsUtf8) {
  const auto got = LicenceNotices::load(write("Qt \xc2\xa9 The Qt Company\n\nOpenSSL\n"));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, QStringList({QString::fromUtf8("Qt \xc2\xa9 The Qt Company"), "OpenSSL\n"}));
}

TEST(LicenceNoticesTests, shippedNotices_loadAndNameWhatWeLink) {
  const auto got = LicenceNotices::load(QString::fromLatin1(LicenceNotices::resourcePath));
  ASSERT_TRUE(got.has_value()) << "the notices resource is compiled in";
  const QString text = got->join("\n\n");
  for (const char* name : {"Qt 6", "OpenSSL", "libsecret", "libxcb", "libevdev", "LGPL-3.0", "Apache License", "Permission is hereby granted"}) {
    EXPECT_TRUE(text.contains(QLatin1String(name))) << name;
  }
}

}  // namespace
}  // namespace tavrin
