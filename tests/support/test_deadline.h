#pragma once

// How long tests wait for what real programs do, scaled for builds that run slower: under a
// sanitizer (ThreadSanitizer above all) the app, its terminals and the tests run several times
// slower, and a deadline that fits a normal build would fail there for no fault. CMake sets
// the factor for the build (tests/CMakeLists.txt); a normal build waits as long as before.

#ifndef VELMORA_TEST_TIME_SCALE
#define VELMORA_TEST_TIME_SCALE 1
#endif

inline constexpr int testTimeScale = VELMORA_TEST_TIME_SCALE;

// A deadline of `ms` milliseconds in a normal build, in this build.
constexpr int testMs(int ms)
{
    return ms * testTimeScale;
}
