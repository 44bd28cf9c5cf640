// See README.md: the locale-taking functions of Darwin's C library that libc++ uses.
#pragma once

#include <locale.h>
#include <stddef.h>

#define LC_C_LOCALE ((locale_t)0)

#ifdef __cplusplus
extern "C" {
#endif

int snprintf_l(char* str, size_t size, locale_t loc, const char* format, ...);
int asprintf_l(char** ret, locale_t loc, const char* format, ...);
int sscanf_l(const char* str, locale_t loc, const char* format, ...);

#ifdef __cplusplus
}
#endif
