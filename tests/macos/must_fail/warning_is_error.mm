// expect: unused variable 'unused'
// A warning fails the check.
#import <Foundation/Foundation.h>

void quiet() {
  int unused = 0;
}
