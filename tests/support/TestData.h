#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace tavrin::test {

// Reads tests/data/<relativePath> as JSON.
nlohmann::json loadJson(const std::string& relativePath);

}  // namespace tavrin::test
