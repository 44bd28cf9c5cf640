// Stand-in (see README.md): the AppKit classes, protocols and constants used here.
#pragma once

#include <Foundation/Foundation.h>

#pragma clang assume_nonnull begin

@class NSGraphicsContext;
@class NSMenu;
@class NSWindow;

typedef NS_ENUM(NSInteger, NSApplicationActivationPolicy) {
  NSApplicationActivationPolicyRegular = 0,
  NSApplicationActivationPolicyAccessory = 1,
  NSApplicationActivationPolicyProhibited = 2,
};

// An event of this type carries no user input. Posting one after stop: lets run return, because
// run looks at its stop flag only after it has handled an event.
typedef NS_ENUM(NSUInteger, NSEventType) {
  NSEventTypeApplicationDefined = 15,
};

// Each modifier is one bit, so combinations are joined with |: Shift and Command give 0x20000 |
// 0x100000 = 0x120000.
typedef NS_OPTIONS(NSUInteger, NSEventModifierFlags) {
  NSEventModifierFlagShift = 1 << 17,
  NSEventModifierFlagControl = 1 << 18,
  NSEventModifierFlagOption = 1 << 19,
  NSEventModifierFlagCommand = 1 << 20,
};

// Borderless is 0, the absence of the other bits, so testing it with & gives 0 for every mask.
// Titled, closable, miniaturizable and resizable together are 1 + 2 + 4 + 8 = 15.
typedef NS_OPTIONS(NSUInteger, NSWindowStyleMask) {
  NSWindowStyleMaskBorderless = 0,
  NSWindowStyleMaskTitled = 1 << 0,
  NSWindowStyleMaskClosable = 1 << 1,
  NSWindowStyleMaskMiniaturizable = 1 << 2,
  NSWindowStyleMaskResizable = 1 << 3,
};

typedef NS_ENUM(NSUInteger, NSBackingStoreType) {
  NSBackingStoreRetained = 0,
  NSBackingStoreNonretained = 1,
  NSBackingStoreBuffered = 2,
};

@class NSEvent;

@interface NSResponder : NSObject
- (void)mouseDown:(NSEvent*)event;
- (void)rightMouseDown:(NSEvent*)event;
- (void)scrollWheel:(NSEvent*)event;
- (void)keyDown:(NSEvent*)event;
@end

typedef NS_OPTIONS(NSUInteger, NSAutoresizingMaskOptions){
    // With both bits set (2 | 16 = 18) a view grows and shrinks with its superview in both
    // directions, while its margins stay fixed.
    NSViewWidthSizable = 1 << 1,
    NSViewHeightSizable = 1 << 4,
};

@interface NSView : NSResponder
@property NSRect frame;
// In the view's own coordinates, whereas frame is in those of the superview; drawing and the
// placing of subviews go by bounds.
@property NSRect bounds;
// Neither retained nor set to nil when the superview goes away, so do not keep the pointer beyond
// the time the view is known to be in the hierarchy.
@property(nullable, readonly, unsafe_unretained) NSView* superview;
@property(nullable, readonly, unsafe_unretained) NSWindow* window;
@property NSAutoresizingMaskOptions autoresizingMask;
// Set this to YES to have layout called in the next layout pass, instead of calling layout
// directly.
@property BOOL needsLayout;
// A view that answers YES promises to fill its whole rectangle in drawRect:, as AppKit may then
// skip drawing what lies behind it.
@property(readonly, getter=isOpaque) BOOL opaque;
- (instancetype)initWithFrame:(NSRect)frameRect;
- (void)addSubview:(NSView*)view;
- (void)removeFromSuperview;
- (void)layout;
- (void)drawRect:(NSRect)dirtyRect;
@end

@interface NSEvent : NSObject <NSCopying>
+ (nullable NSEvent*)otherEventWithType:(NSEventType)type
                               location:(NSPoint)location
                          modifierFlags:(NSEventModifierFlags)flags
                              timestamp:(NSTimeInterval)time
                           windowNumber:(NSInteger)wNum
                                context:(nullable NSGraphicsContext*)unusedPassNil
                                subtype:(short)subtype
                                  data1:(NSInteger)d1
                                  data2:(NSInteger)d2;
@end

@interface NSMenuItem : NSObject <NSCopying>
@property(nullable, strong) NSMenu* submenu;
// A new item with a key equivalent starts with Command here; set the mask only for other
// combinations, and include Command again if it is still wanted.
@property NSEventModifierFlags keyEquivalentModifierMask;
+ (NSMenuItem*)separatorItem;
- (instancetype)initWithTitle:(NSString*)string
                       action:(nullable SEL)selector
                keyEquivalent:(NSString*)charCode NS_DESIGNATED_INITIALIZER;
@end

@interface NSMenu : NSObject <NSCopying>
- (instancetype)initWithTitle:(NSString*)title NS_DESIGNATED_INITIALIZER;
- (void)addItem:(NSMenuItem*)newItem;
- (NSMenuItem*)addItemWithTitle:(NSString*)string
                         action:(nullable SEL)selector
                  keyEquivalent:(NSString*)charCode;
@end

@class NSApplication;

// applicationWillFinishLaunching: comes before the Apple event of a launch by URL is delivered, so
// a "get URL" handler has to be installed there to receive that first address.
@protocol NSApplicationDelegate <NSObject>
@optional
- (void)applicationWillFinishLaunching:(NSNotification*)notification;
- (void)applicationDidFinishLaunching:(NSNotification*)notification;
- (BOOL)applicationShouldTerminateAfterLastWindowClosed:(NSApplication*)sender;
@end

@interface NSApplication : NSResponder
@property(class, readonly, strong) __kindof NSApplication* sharedApplication;
// Weak, so the application does not keep its delegate alive: the creator must hold a strong
// reference for as long as run lasts, or this turns nil and the callbacks stop.
@property(nullable, weak) id<NSApplicationDelegate> delegate;
@property(nullable, strong) NSMenu* mainMenu;
// AppKit fills this menu and windowsMenu with entries itself; each must also be the submenu of an
// item in the main menu to be seen.
@property(nullable, strong) NSMenu* servicesMenu;
@property(nullable, strong) NSMenu* windowsMenu;
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
- (void)run;
- (void)stop:(nullable id)sender;
- (void)postEvent:(NSEvent*)event atStart:(BOOL)atStart;
- (void)activate API_AVAILABLE(macos(14.0));
// Apple: to be deprecated, use activate (which macOS may refuse under cooperative activation).
- (void)activateIgnoringOtherApps:(BOOL)ignoreOtherApps
    API_DEPRECATED("use NSApp.activate instead", macos(10.0, API_TO_BE_DEPRECATED));
@end

#ifdef __cplusplus
extern "C"
#else
extern
#endif
    __kindof NSApplication* _Null_unspecified NSApp;

@interface NSFont : NSObject <NSCopying>
+ (NSFont*)boldSystemFontOfSize:(CGFloat)fontSize;
@end

@interface NSColor : NSObject <NSCopying>
@property(class, strong, readonly) NSColor* windowBackgroundColor;
- (void)setFill;
@end

#ifdef __cplusplus
extern "C"
#else
extern
#endif
    void
    NSRectFill(NSRect rect);

// The values of Apple silicon (the iOS ones).
typedef NS_ENUM(NSInteger, NSTextAlignment) {
  // Intel Macs have centre and right the other way round (2 and 1), so use the names and do not
  // store the numbers.
  NSTextAlignmentLeft = 0,
  NSTextAlignmentCenter = 1,
  NSTextAlignmentRight = 2,
};

@interface NSControl : NSView
@property(copy) NSString* stringValue;
@property(nullable, strong) NSFont* font;
@property NSTextAlignment alignment;
@end

@interface NSTextField : NSControl
+ (instancetype)labelWithString:(NSString*)stringValue;
+ (instancetype)wrappingLabelWithString:(NSString*)stringValue;
+ (instancetype)textFieldWithString:(NSString*)stringValue;
@end

@interface NSButton : NSControl
@property(copy) NSString* title;
// A carriage return ("\r") makes the button the default one, pressed by Return; "\033" ties it to
// Escape.
@property(copy) NSString* keyEquivalent;
+ (instancetype)buttonWithTitle:(NSString*)title target:(nullable id)target action:(nullable SEL)action;
@end

@protocol NSWindowDelegate <NSObject>
@optional
- (BOOL)windowShouldClose:(NSWindow*)sender;
- (void)windowWillClose:(NSNotification*)notification;
@end

@interface NSWindow : NSResponder
@property(copy) NSString* title;
// Includes the title bar; pass it through contentRectForFrameRect: to get the size left for the
// content.
@property(readonly) NSRect frame;
// Measured on the content area, without the title bar, unlike frame.
@property NSSize contentMinSize;
@property(nullable, strong) __kindof NSView* contentView;
// Weak as well: something else has to own the delegate while the window is open.
@property(nullable, weak) id<NSWindowDelegate> delegate;
// YES by default for a window made in code. Under ARC it must be set to NO, or close releases a
// reference that ARC releases again later.
@property(getter=isReleasedWhenClosed) BOOL releasedWhenClosed;
@property(nullable, readonly, strong) NSWindow* attachedSheet;
- (instancetype)initWithContentRect:(NSRect)contentRect
                          styleMask:(NSWindowStyleMask)style
                            backing:(NSBackingStoreType)backingStoreType
                              defer:(BOOL)flag NS_DESIGNATED_INITIALIZER;
- (NSRect)contentRectForFrameRect:(NSRect)frameRect;
- (void)center;
- (void)makeKeyAndOrderFront:(nullable id)sender;
- (void)close;
- (BOOL)makeFirstResponder:(nullable NSResponder*)responder;
// Takes effect when the window is first put on screen, so set it before makeKeyAndOrderFront:.
@property(nullable, weak) NSView* initialFirstResponder;
@end

typedef NSInteger NSModalResponse;
// Panels answer with OK or Cancel, alerts with a number counted from 1000 in the order the buttons
// were added: the second is 1001, a third would be 1002. Comparing an alert's answer with
// NSModalResponseOK therefore does not match its first button.
enum : NSModalResponse {
  NSModalResponseCancel = 0,
  NSModalResponseOK = 1,
  NSAlertFirstButtonReturn = 1000,
  NSAlertSecondButtonReturn = 1001,
};

@interface NSAlert : NSObject
@property(copy) NSString* messageText;
@property(copy) NSString* informativeText;
// Give the view its size before the alert is shown, since the alert lays itself out around the
// view's frame.
@property(nullable, strong) NSView* accessoryView;
@property(readonly, strong) NSWindow* window;
- (NSButton*)addButtonWithTitle:(NSString*)title;
- (void)beginSheetModalForWindow:(NSWindow*)sheetWindow
               completionHandler:(void (^_Nullable)(NSModalResponse returnCode))handler;
@end

@interface NSSavePanel : NSWindow
- (void)beginSheetModalForWindow:(NSWindow*)window
               completionHandler:(void (^)(NSModalResponse result))handler;
@end

@interface NSOpenPanel : NSSavePanel
@property BOOL canChooseFiles;
@property BOOL canChooseDirectories;
@property BOOL allowsMultipleSelection;
// Meaningful only once the panel has ended with NSModalResponseOK; with allowsMultipleSelection
// off it holds one entry at most.
@property(readonly) NSArray<NSURL*>* URLs;
+ (NSOpenPanel*)openPanel;
@end

typedef NS_OPTIONS(NSUInteger, NSApplicationActivationOptions){
    NSApplicationActivateAllWindows = 1 << 0,
    // Apple: deprecated in macOS 14, where it has no effect.
    NSApplicationActivateIgnoringOtherApps
        API_DEPRECATED("has no effect from macOS 14 on", macos(10.6, 14.0)) = 1 << 1,
};

@interface NSRunningApplication : NSObject
@property(class, readonly) NSRunningApplication* currentApplication;
- (BOOL)activateWithOptions:(NSApplicationActivationOptions)options;
@end

@interface NSWorkspace : NSObject
@property(class, readonly, strong) NSWorkspace* sharedWorkspace;
- (BOOL)openURL:(NSURL*)url;
@end

#pragma clang assume_nonnull end
