#include "shell/cocoa/notice_view.hpp"

@implementation PemviraNoticeView {
  NSTextField* _title;
  NSTextField* _text;
  NSButton* _button;
  void (^_pressed)(void);
}

- (instancetype)initWithFrame:(NSRect)frame {
  self = [super initWithFrame:frame];
  if (self != nil) {
    _title = [NSTextField labelWithString:@""];
    [_title setFont:[NSFont boldSystemFontOfSize:20]];
    [_title setAlignment:NSTextAlignmentCenter];
    _text = [NSTextField wrappingLabelWithString:@""];
    [_text setAlignment:NSTextAlignmentCenter];
    _button = [NSButton buttonWithTitle:@"" target:self action:@selector(press:)];
    [_button setKeyEquivalent:@"\r"];
    [self addSubview:_title];
    [self addSubview:_text];
    [self addSubview:_button];
    [self setAutoresizingMask:NSViewWidthSizable | NSViewHeightSizable];
  }
  return self;
}

- (BOOL)shown {
  return [self superview] != nil;
}

- (void)showOver:(NSView*)view
           title:(NSString*)title
            text:(NSString*)text
          button:(NSString*)button
         pressed:(void (^)(void))pressed {
  _pressed = pressed;
  [_title setStringValue:title];
  [_text setStringValue:text];
  [_button setTitle:button];
  if ([self superview] != view) {
    [self removeFromSuperview];
    [self setFrame:[view bounds]];
    [view addSubview:self];
  }
  [self setNeedsLayout:YES];
  [[self window] makeFirstResponder:_button];
}

- (void)dismiss {
  NSView* page = [self superview];
  if (page == nil) {
    return;
  }
  _pressed = nil;
  [self removeFromSuperview];
  [[page window] makeFirstResponder:page];
}

- (void)press:(id)sender {
  // A local copy: the action may show another notice, which replaces the block.
  void (^pressed)(void) = _pressed;
  if (pressed != nil) {
    pressed();
  }
}

// Centred column: title, text, button.
- (void)layout {
  [super layout];
  const NSRect bounds = [self bounds];
  const CGFloat width = bounds.size.width - 80 < 560 ? bounds.size.width - 80 : 560;
  const CGFloat left = (bounds.size.width - width) / 2;
  const CGFloat middle = bounds.size.height / 2;
  [_title setFrame:NSMakeRect(left, middle + 30, width, 30)];
  [_text setFrame:NSMakeRect(left, middle - 20, width, 44)];
  const CGFloat button_width = 160;
  [_button
      setFrame:NSMakeRect((bounds.size.width - button_width) / 2, middle - 70, button_width, 32)];
}

- (BOOL)isOpaque {
  return YES;
}

- (void)drawRect:(NSRect)dirtyRect {
  [[NSColor windowBackgroundColor] setFill];
  NSRectFill(dirtyRect);
}

// Nothing reaches the page under the notice.
- (void)mouseDown:(NSEvent*)event {
}
- (void)rightMouseDown:(NSEvent*)event {
}
- (void)scrollWheel:(NSEvent*)event {
}
- (void)keyDown:(NSEvent*)event {
}

@end
