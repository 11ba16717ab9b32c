#pragma once

#include <string_view>

namespace tavrin::DerivationLabels {

// The watch feeds the same four texts into its derivations; changing one
// breaks every paired watch.
inline constexpr std::string_view sessionID = "Tavrin session ID v1";
inline constexpr std::string_view sessionKey = "Tavrin session key v1";
inline constexpr std::string_view pairing = "Tavrin pairing root key v1";
inline constexpr std::string_view confirmation = "Tavrin pairing confirmation v1";

}  // namespace tavrin::DerivationLabels
