// Stand-in (see README.md): the main dispatch queue and asynchronous submission. Dispatch objects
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
typedef NSObject<OS_dispatch_queue>* dispatch_queue_t;
typedef NSObject<OS_dispatch_queue_main>* dispatch_queue_main_t;
#else
typedef struct dispatch_queue_s* dispatch_queue_t;
typedef struct dispatch_queue_s* dispatch_queue_main_t;
#endif
typedef void (^dispatch_block_t)(void);

#pragma clang assume_nonnull begin

#ifdef __cplusplus
extern "C" {
#endif

dispatch_queue_main_t dispatch_get_main_queue(void);
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);

#ifdef __cplusplus
}
#endif

#pragma clang assume_nonnull end
