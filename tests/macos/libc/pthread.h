// See README.md: glibc's threads, plus the Darwin-only call the sources use.
#pragma once

#include_next <pthread.h>

#ifdef __cplusplus
extern "C" {
#endif

size_t pthread_get_stacksize_np(pthread_t thread);

#ifdef __cplusplus
}
#endif
