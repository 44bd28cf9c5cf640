// Stand-in (see README.md): the main dispatch queue, serial queues of one's own, and
// submission (asynchronous, and synchronous to wait for what a queue holds). Dispatch objects
// are Objective-C objects in Objective-C code (OS_OBJECT_USE_OBJC), so ARC retains and releases
// them there and they cannot pass as C pointers without a bridged cast.
#pragma once

#ifdef __OBJC__
#include <Foundation/Foundation.h>

@protocol OS_dispatch_object <NSObject>
@end
@protocol OS_dispatch_queue <OS_dispatch_object>
@end
@protocol OS_dispatch_queue_serial <OS_dispatch_queue>
@end
@protocol OS_dispatch_queue_main <OS_dispatch_queue_serial>
@end
@protocol OS_dispatch_queue_attr <OS_dispatch_object>
@end
typedef NSObject<OS_dispatch_queue>* dispatch_queue_t;
typedef NSObject<OS_dispatch_queue_main>* dispatch_queue_main_t;
typedef NSObject<OS_dispatch_queue_attr>* dispatch_queue_attr_t;
#else
typedef struct dispatch_queue_s* dispatch_queue_t;
typedef struct dispatch_queue_s* dispatch_queue_main_t;
typedef struct dispatch_queue_attr_s* dispatch_queue_attr_t;
#endif
// A serial queue: the attribute of dispatch_queue_create that is no attribute.
#define DISPATCH_QUEUE_SERIAL NULL
typedef void (^dispatch_block_t)(void);

#pragma clang assume_nonnull begin

#ifdef __cplusplus
extern "C" {
#endif

dispatch_queue_main_t dispatch_get_main_queue(void);
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
void dispatch_sync(dispatch_queue_t queue, __attribute__((noescape)) dispatch_block_t block);
dispatch_queue_t dispatch_queue_create(const char* _Nullable label,
                                       dispatch_queue_attr_t _Nullable attr);

#ifdef __cplusplus
}
#endif

#pragma clang assume_nonnull end
