#pragma once

// Addresses of the maker's web service and web site, fixed at build time.
namespace txupdate
{
// Base addresses of the web service ("https://" and the host, no trailing slash); the second is
// tried once when the first cannot be reached.
inline constexpr const char* defaultServiceBase = "https://api.kelvane.audio";
inline constexpr const char* fallbackServiceBase = "https://api2.kelvane.audio";

// The maker's web page: the update link when the service gives no usable address.
inline constexpr const char* makerSiteUrl = "https://kelvane.audio";

// The version text this build reports to the service: the project's version, set in CMakeLists.txt.
inline constexpr const char* pluginVersion = JucePlugin_VersionString;
} // namespace txupdate
