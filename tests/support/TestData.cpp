/*
 * Parses a JSON file below the compiled-in data directory; a file that won't open throws with its
 * path, malformed JSON throws from the parser.
 */
#include "support/TestData.h"

#include <fstream>
#include <map>
#include <stdexcept>

namespace tavrin::test {

nlohmann::json loadJson(const std::string& relativePath) {
  const std::string path = std::string(TAVRIN_TEST_DATA_DIR) + "/" + relativePath;
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot open test data " + path);
  }
  return nlohmann::json::parse(in);
}

}  // namespace tavrin::test
