#pragma once
// The program's version, as the build names it (the project's version in CMake).

#ifndef KQ_VERSION
#define KQ_VERSION "unknown"
#endif

namespace kq {

inline constexpr const char* kProgramVersion = KQ_VERSION;

}  // namespace kq
