// Stand-in (see README.md): the Foundation classes, types and functions used here.
#pragma once

#include <stdint.h>

#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>
#include <objc/objc.h>

// The SDK's enumeration macros as they expand in C++.
#define NS_ENUM(_type, _name) \
  enum _name : _type _name;   \
  enum _name : _type
// Used after typedef, the first line makes the name a plain integer alias and the constants go
// into an unnamed enum of the same type. Flags joined with | give an integer, which C++ then
// accepts for the alias without a cast; a named enum, as NS_ENUM makes, would refuse it.
#define NS_OPTIONS(_type, _name) \
  _type _name;                   \
  enum : _type

// Initialiser attributes (NSObjCRuntime.h): only the designated initialisers of a class may be
// called through super by a subclass's designated initialiser; an unavailable one may not be called.
#define NS_DESIGNATED_INITIALIZER __attribute__((objc_designated_initializer))
#define NS_UNAVAILABLE __attribute__((unavailable))

// long is 64 bits wide under LP64, so this and NSUInteger have the width of a pointer.
typedef long NSInteger;
typedef unsigned long NSUInteger;
typedef double CGFloat;
// Counted in seconds, with fractions allowed.
typedef double NSTimeInterval;
typedef NSUInteger NSStringEncoding;

// The NSMake functions below fill these structs by position, so the order of the fields matters.
struct CGPoint {
  CGFloat x;
  CGFloat y;
};
struct CGSize {
  CGFloat width;
  CGFloat height;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};
// C needs these typedefs to use the names without the struct keyword; in C++ they repeat what the
// tag already gives and do no harm.
typedef struct CGPoint CGPoint;
typedef struct CGSize CGSize;
typedef struct CGRect CGRect;
// Aliases, not new types: a CGRect passes as an NSRect without conversion.
typedef CGPoint NSPoint;
typedef CGSize NSSize;
typedef CGRect NSRect;

#pragma clang assume_nonnull begin

// static inline gives each source file its own copy, so the header can be included in many files
// without a clash at link time and needs no library for these.
static inline NSPoint NSMakePoint(CGFloat x, CGFloat y) {
  return NSPoint{x, y};
}
static inline NSSize NSMakeSize(CGFloat w, CGFloat h) {
  return NSSize{w, h};
}
static inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) {
  return NSRect{NSPoint{x, y}, NSSize{w, h}};
}

// The underlying type is the alias itself, so the constant passes as an encoding argument without
// a change of type.
enum : NSStringEncoding {
  NSUTF8StringEncoding = 4,
};

// The protocol and the root class share a name, which Objective-C allows because the two live in
// separate namespaces. Values typed id<NSObject>, such as the activity token below, can be asked
// for their class through it.
@protocol NSObject
- (BOOL)isKindOfClass:(Class)aClass;
@end

@protocol NSCopying
@end

__attribute__((objc_root_class))
@interface NSObject<NSObject>
+ (instancetype)alloc;
+ (instancetype)new;
+ (Class)class;
- (instancetype)init NS_DESIGNATED_INITIALIZER;
@end

@interface NSString : NSObject <NSCopying>
@property(readonly) NSUInteger length;
// The bytes belong to the string, and the attribute makes ARC keep the receiver alive while the
// pointer is in use. Copy them if they must outlast it. The length property counts UTF-16 units,
// not these bytes: "é" has length 1 but takes two bytes here.
@property(nullable, readonly) const char* UTF8String __attribute__((objc_returns_inner_pointer));
- (nullable instancetype)initWithBytes:(const void*)bytes
                                length:(NSUInteger)len
                              encoding:(NSStringEncoding)encoding;
- (NSString*)stringByAppendingString:(NSString*)aString;
- (BOOL)isEqualToString:(NSString*)aString;
- (BOOL)hasPrefix:(NSString*)str;
@property(readonly, copy) NSString* lowercaseString;
@property(readonly, copy) NSString* lastPathComponent;
- (NSString*)stringByAppendingPathComponent:(NSString*)str;
@end

@interface NSNumber : NSObject <NSCopying>
+ (NSNumber*)numberWithInt:(int)value;
+ (NSNumber*)numberWithUnsignedInt:(unsigned int)value;
@end

@interface NSArray<__covariant ObjectType> : NSObject <NSCopying>
@property(nullable, nonatomic, readonly) ObjectType firstObject;
// Valid indexes run from 0 to count - 1, and objectAtIndex: raises an exception beyond them. On an
// empty array firstObject gives nil instead.
@property(readonly) NSUInteger count;
- (ObjectType)objectAtIndex:(NSUInteger)index;
@end

@interface NSMutableArray<ObjectType> : NSArray <ObjectType>
- (instancetype)initWithCapacity:(NSUInteger)numItems NS_DESIGNATED_INITIALIZER;
- (void)addObject:(ObjectType)anObject;
@end

@interface NSDictionary<__covariant KeyType, __covariant ObjectType> : NSObject <NSCopying>
- (nullable ObjectType)objectForKey:(KeyType)aKey;
@end

@interface NSMutableDictionary<KeyType, ObjectType> : NSDictionary <KeyType, ObjectType>
- (instancetype)initWithCapacity:(NSUInteger)numItems NS_DESIGNATED_INITIALIZER;
- (void)setObject:(ObjectType)anObject forKey:(KeyType<NSCopying>)aKey;
@end

@interface NSNotification : NSObject <NSCopying>
@end

@interface NSURL : NSObject <NSCopying>
@property(nullable, readonly, copy) NSString* absoluteString;
// Percent escapes are decoded here and the query and fragment are left out, unlike in
// absoluteString.
@property(nullable, readonly, copy) NSString* path;
+ (nullable instancetype)URLWithString:(NSString*)URLString;
+ (NSURL*)fileURLWithPath:(NSString*)path;
@end

@interface NSURLRequest : NSObject <NSCopying>
@property(nullable, readonly, copy) NSURL* URL;
@property(nullable, readonly, copy) NSString* HTTPMethod;
+ (instancetype)requestWithURL:(NSURL*)URL;
@end

@interface NSBundle : NSObject
@property(class, readonly, strong) NSBundle* mainBundle;
- (nullable id)objectForInfoDictionaryKey:(NSString*)key;
@end

// NSProcessInfo activities (Apple: "NSProcessInfo", "NSActivityOptions"): an activity begun with
// NSActivityIdleSystemSleepDisabled keeps the system from idle sleep until it is ended; the
// display may still sleep.
typedef NS_OPTIONS(uint64_t, NSActivityOptions){
    // Bit 40 does not fit in a 32-bit int, hence the ULL. The mask 0x00FFFFFF of
    // NSActivityUserInitiated covers bits 0 to 23, so it already holds bits 14, 15 and 20 (both
    // kinds of termination and system sleep) but not this one: a user-initiated activity leaves
    // the display free to sleep.
    NSActivityIdleDisplaySleepDisabled = (1ULL << 40),
    NSActivityIdleSystemSleepDisabled = (1ULL << 20),
    NSActivitySuddenTerminationDisabled = (1ULL << 14),
    NSActivityAutomaticTerminationDisabled = (1ULL << 15),
    NSActivityUserInitiated = (0x00FFFFFFULL | NSActivityIdleSystemSleepDisabled),
};

// beginActivityWithOptions:reason: returns a token that the caller has to keep and hand to
// endActivity:. If the token is released earlier, the activity ends with it.
@interface NSProcessInfo : NSObject
@property(class, readonly, strong) NSProcessInfo* processInfo;
@property(copy) NSString* processName;
- (id<NSObject>)beginActivityWithOptions:(NSActivityOptions)options reason:(NSString*)reason;
- (void)endActivity:(id<NSObject>)activity;
@end

@interface NSAppleEventDescriptor : NSObject <NSCopying>
@property(nullable, readonly, copy) NSString* stringValue;
- (nullable NSAppleEventDescriptor*)paramDescriptorForKeyword:(AEKeyword)keyword;
@end

@interface NSAppleEventManager : NSObject
+ (NSAppleEventManager*)sharedAppleEventManager;
- (void)setEventHandler:(id)handler
            andSelector:(SEL)handleEventSelector
          forEventClass:(AEEventClass)eventClass
             andEventID:(AEEventID)eventID;
- (void)removeEventHandlerForEventClass:(AEEventClass)eventClass andEventID:(AEEventID)eventID;
@end

typedef NSString* NSErrorDomain;
// Both names are plain aliases of NSString*, so the compiler does not notice a domain passed where
// a key is meant.
typedef NSString* NSErrorUserInfoKey;

// A code has meaning only together with its domain, so compare the domain before reading the code
// as one of the NSURLError values below.
@interface NSError : NSObject <NSCopying>
@property(readonly, copy) NSErrorDomain domain;
@property(readonly) NSInteger code;
// The values are typed id and a key may be absent, so check for nil and for the class before using
// one as a string.
@property(readonly, copy) NSDictionary<NSErrorUserInfoKey, id>* userInfo;
@property(readonly, copy) NSString* localizedDescription;
@end

#ifdef __cplusplus
extern "C" {
#endif
// These are only declared here; their definitions must come from what the program is linked with.
// C linkage keeps the names unmangled so that they match.
extern NSErrorDomain const NSURLErrorDomain;
extern NSErrorUserInfoKey const NSURLErrorFailingURLStringErrorKey;
#ifdef __cplusplus
}
#endif

// The underlying type is that of NSError's code, so the two compare directly.
enum : NSInteger {
  NSURLErrorTimedOut = -1001,
  NSURLErrorCannotFindHost = -1003,
  NSURLErrorCannotConnectToHost = -1004,
  NSURLErrorNetworkConnectionLost = -1005,
  NSURLErrorDNSLookupFailed = -1006,
  NSURLErrorNotConnectedToInternet = -1009,
  NSURLErrorDataNotAllowed = -1020,
};

// The run loop keeps a scheduled timer, and the timer keeps its block, until invalidate is called
// or a timer that does not repeat has fired. A repeating timer whose block holds its owner
// strongly therefore keeps that owner alive.
@interface NSTimer : NSObject
+ (NSTimer*)scheduledTimerWithTimeInterval:(NSTimeInterval)interval
                                   repeats:(BOOL)repeats
                                     block:(void (^)(NSTimer* timer))block;
- (void)invalidate;
@end

@interface NSData : NSObject <NSCopying>
@end

@interface NSURLResponse : NSObject <NSCopying>
@property(nullable, readonly, copy) NSURL* URL;
@end

@interface NSHTTPURLResponse : NSURLResponse
@property(readonly) NSInteger statusCode;
- (nullable NSString*)valueForHTTPHeaderField:(NSString*)field;
@end

typedef NS_ENUM(NSUInteger, NSSearchPathDirectory) {
  NSDownloadsDirectory = 15,
};

// A mask, so several domains could be joined, while the directory is a single value of an NS_ENUM.
typedef NS_OPTIONS(NSUInteger, NSSearchPathDomainMask){
    NSUserDomainMask = 1,
};

// URLsForDirectory:inDomains: can return an empty array, so its firstObject has to be checked for
// nil.
@interface NSFileManager : NSObject
@property(class, readonly, strong) NSFileManager* defaultManager;
- (NSArray<NSURL*>*)URLsForDirectory:(NSSearchPathDirectory)directory
                           inDomains:(NSSearchPathDomainMask)domainMask;
- (BOOL)fileExistsAtPath:(NSString*)path;
@end

@interface NSUUID : NSObject <NSCopying>
@property(readonly, copy) NSString* UUIDString;
+ (instancetype)UUID;
@end

@interface NSNotificationCenter : NSObject
@end

@interface NSDistributedNotificationCenter : NSNotificationCenter
+ (NSDistributedNotificationCenter*)defaultCenter;
- (void)postNotificationName:(NSString*)name object:(nullable NSString*)object;
@end

#pragma clang assume_nonnull end
