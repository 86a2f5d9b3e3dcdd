// Marks the functions of the audio path as non-blocking. In a build with the real-time sanitizer the
// compiler then checks every call made inside them at run time: an allocation, a release, a lock or a
// system call on the audio path stops the test run with a report. Elsewhere the mark is empty.
#pragma once

#if defined(__has_feature)
#if __has_feature(realtime_sanitizer)
#define VORNELIO_NONBLOCKING [[clang::nonblocking]]
#endif
#endif

#ifndef VORNELIO_NONBLOCKING
#define VORNELIO_NONBLOCKING
#endif
