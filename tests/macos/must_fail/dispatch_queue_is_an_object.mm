// expect: (aka 'NSObject<OS_dispatch_queue_main> *')
// Under ARC a dispatch queue is an Objective-C object: it does not pass as a plain C pointer.
#import <dispatch/dispatch.h>

void* main_queue() {
  return dispatch_get_main_queue();
}
