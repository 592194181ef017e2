// The product's compiled-in constants. The start address is a build setting; the version text can
// be replaced by test builds that check how a failed parse ends.
#pragma once

#include <string_view>

#ifndef VESTRAL_START_ADDRESS
#define VESTRAL_START_ADDRESS "https://halvercove.com/vestral/"
#endif
#ifndef VESTRAL_VERSION_TEXT
#define VESTRAL_VERSION_TEXT "0.1.0"
#endif

namespace vestral {

inline constexpr std::string_view kProductName = "VESTRAL";
inline constexpr std::string_view kVersionText = VESTRAL_VERSION_TEXT;
inline constexpr std::string_view kIdentifier = "com.halvercove.vestral";
inline constexpr std::string_view kAuthors = "Halver Cove";
inline constexpr std::string_view kDescription = "VESTRAL desktop shell for Halver Cove";
inline constexpr std::string_view kPackageName = "vestral";
inline constexpr std::string_view kStartAddress = VESTRAL_START_ADDRESS;
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kFrontendFolder = "../web";

}  // namespace vestral
