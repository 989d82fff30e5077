/* Calling convention and export marking shared by the public headers. */
#ifndef PKIT_API_H
#define PKIT_API_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define PKIT_CALL __stdcall
#else
#define PKIT_CALL
#endif

#if defined(_WIN32)
#if defined(PKIT_BUILDING_LIBRARY)
#define PKIT_API __declspec(dllexport)
#else
#define PKIT_API __declspec(dllimport)
#endif
#else
#define PKIT_API __attribute__((visibility("default")))
#endif

#endif
