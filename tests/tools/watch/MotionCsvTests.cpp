/*
 * Checks that CSV text becomes motion samples in line order, that empty text is not an error, and
 * that one unusable line fails the whole parse with an error naming that line.
 */
#include "tools/watch/MotionCsv.h"

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

namespace tavrin::watchtool {
namespace {

TEST(MotionCsvTests, parse_samplesWithHeaderCommentsAndBlankLines_keepsOrderAndFields) {
  // Only two of these five lines are samples. The spaces after commas and the CR before the last
  // newline must not spoil a field.
  const auto parsed = parseMotionCsv(QStringLiteral(
      "timestamp,rx,ry,rz,gx,gy,gz\n"
      "# still wrist\n"
      "0.00, 0, 0, 0, 0, 0, -1\n"
      "\n"
      "0.02,0.1,-0.2,1.5,0,-0.5,-0.8\r\n"));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().toStdString();
  ASSERT_EQ(parsed->size(), 2u);
  EXPECT_EQ((*parsed)[0].timestamp, 0.0);
  EXPECT_EQ((*parsed)[0].gravity, (Vector3{0, 0, -1}));
  EXPECT_EQ((*parsed)[1].timestamp, 0.02);
  EXPECT_EQ((*parsed)[1].rotationRate, (Vector3{0.1, -0.2, 1.5}));
  EXPECT_EQ((*parsed)[1].gravity, (Vector3{0, -0.5, -0.8}));
}

TEST(MotionCsvTests, parse_emptyText_givesNoSamples) {
  const auto parsed = parseMotionCsv(QString());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(parsed->empty());
}

TEST(MotionCsvTests, parse_unusableLine_namesIt) {
  struct Case {
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {"0,0,0,0,0,0\n", "line 1 "},                  // six fields
      {"0,0,0,0,0,0,-1,7\n", "line 1 "},             // eight fields
      {"0,0,0,0,0,0,-1\n0,0,x,0,0,0,-1\n", "line 2 "},  // not a number
      {"0,0,0,0,0,0,-1\n\n0,0,0,inf,0,0,-1\n", "line 3 "},
      {"nan,0,0,0,0,0,-1\n", "line 1 "},
  };
  for (const Case& c : cases) {
    const auto parsed = parseMotionCsv(QString::fromLatin1(c.text));
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_TRUE(parsed.error().contains(QLatin1String(c.line))) << parsed.error().toStdString();
  }
}

}  // namespace
}  // namespace tavrin::watchtool
