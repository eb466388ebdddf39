#pragma once
// The program word and its one version, shown by --version, the debug log's
// start line and the About box. The version comes from the build (the
// project's version in CMake), so there is one place to change it.

namespace vel {

inline constexpr const char* kProgramWord = "VEL";
inline constexpr const char* kProgramVersion = VEL_VERSION;

} // namespace vel
