/*
 * Holds the UUID strings as compile-time constants that differ only in their final digit; both
 * ends must use the same ones.
 */
#pragma once

#include <string_view>

namespace tavrin::MouseWire {

inline constexpr std::string_view service = "7C6C9D34-6397-4C99-A5D9-C8A1A2849310";
inline constexpr std::string_view command = "7C6C9D34-6397-4C99-A5D9-C8A1A2849311";
inline constexpr std::string_view status = "7C6C9D34-6397-4C99-A5D9-C8A1A2849312";
inline constexpr std::string_view pairing = "7C6C9D34-6397-4C99-A5D9-C8A1A2849313";

}  // namespace tavrin::MouseWire
