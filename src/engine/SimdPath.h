#pragma once

// Which form of the engine's inner loops a build compiles: the SSE2 one
// wherever the compiler targets SSE2 (every x86-64 build), the plain C++ one
// elsewhere (64-bit ARM, for one). Configuring with -DOVREX_PLAIN_CPP=ON
// builds the plain form on x86-64 too, so that it is compiled and tested.
//
// Written as a call, so that a file which forgets to include this header
// fails to compile instead of quietly taking the plain form:
//     #if OVREX_USE_SSE2()
#if defined(__SSE2__) && ! defined(OVREX_PLAIN_CPP)
    #define OVREX_USE_SSE2() 1
#else
    #define OVREX_USE_SSE2() 0
#endif
