#include "shell/cocoa/application_menu.hpp"

#import <Foundation/Foundation.h>

#include "shell/cocoa/view_keys.hpp"

namespace pemvira::shell::cocoa {
namespace {

// The bundle's name ("PEMVIRA"), or the process's when the program runs outside its bundle.
NSString* application_name() {
  id name = [[NSBundle mainBundle] objectForInfoDictionaryKey:@"CFBundleName"];
  if ([name isKindOfClass:[NSString class]] && [name length] > 0) {
    return name;
  }
  return [[NSProcessInfo processInfo] processName];
}

// A top-level entry of the menu bar with its menu.
NSMenu* add_menu(NSMenu* bar, NSString* title) {
  NSMenuItem* entry = [[NSMenuItem alloc] initWithTitle:title action:nil keyEquivalent:@""];
  NSMenu* menu = [[NSMenu alloc] initWithTitle:title];
  [entry setSubmenu:menu];
  [bar addItem:entry];
  return menu;
}

// An item whose action goes to the first responder that takes it.
NSMenuItem* add_item(NSMenu* menu, NSString* title, SEL action, NSString* key) {
  return [menu addItemWithTitle:title action:action keyEquivalent:key];
}

void fill_application_menu(NSMenu* menu, NSApplication* application, NSString* name) {
  add_item(menu, [name stringByAppendingString:@"について"],
           @selector(orderFrontStandardAboutPanel:), @"");
  [menu addItem:[NSMenuItem separatorItem]];

  NSMenuItem* services_entry = add_item(menu, @"サービス", nil, @"");
  NSMenu* services = [[NSMenu alloc] initWithTitle:@"サービス"];
  [services_entry setSubmenu:services];
  [application setServicesMenu:services];
  [menu addItem:[NSMenuItem separatorItem]];

  add_item(menu, [name stringByAppendingString:@"を非表示"], @selector(hide:), @"h");
  NSMenuItem* hide_others =
      add_item(menu, @"ほかを非表示", @selector(hideOtherApplications:), @"h");
  [hide_others setKeyEquivalentModifierMask:NSEventModifierFlagOption | NSEventModifierFlagCommand];
  add_item(menu, @"すべてを表示", @selector(unhideAllApplications:), @"");
  [menu addItem:[NSMenuItem separatorItem]];

  add_item(menu, [name stringByAppendingString:@"を終了"], @selector(terminate:), @"q");
}

void fill_edit_menu(NSMenu* menu) {
  add_item(menu, @"取り消す", @selector(undo:), @"z");
  add_item(menu, @"やり直す", @selector(redo:), @"Z");  // upper case: Shift-Command-Z
  [menu addItem:[NSMenuItem separatorItem]];
  add_item(menu, @"カット", @selector(cut:), @"x");
  add_item(menu, @"コピー", @selector(copy:), @"c");
  add_item(menu, @"ペースト", @selector(paste:), @"v");
  add_item(menu, @"すべてを選択", @selector(selectAll:), @"a");
}

// Each item goes to the web view with the keyboard focus (see view_keys.hpp).
void fill_view_menu(NSMenu* menu) {
  add_item(menu, @"再読み込み", @selector(reload:), @"r");
  [menu addItem:[NSMenuItem separatorItem]];
  add_item(menu, @"戻る", @selector(goBack:), @"[");
  add_item(menu, @"進む", @selector(goForward:), @"]");
  [menu addItem:[NSMenuItem separatorItem]];
  add_item(menu, @"実際のサイズ", @selector(pemviraActualSize:), @"0");
  add_item(menu, @"拡大", @selector(pemviraZoomIn:), @"+");
  add_item(menu, @"縮小", @selector(pemviraZoomOut:), @"-");
}

void fill_window_menu(NSMenu* menu, NSApplication* application) {
  add_item(menu, @"しまう", @selector(performMiniaturize:), @"m");
  add_item(menu, @"拡大/縮小", @selector(performZoom:), @"");
  add_item(menu, @"閉じる", @selector(performClose:), @"w");
  [menu addItem:[NSMenuItem separatorItem]];
  add_item(menu, @"すべてを手前に移動", @selector(arrangeInFront:), @"");
  // AppKit lists the open windows below these items.
  [application setWindowsMenu:menu];
}

}  // namespace

NSMenu* make_application_menu(NSApplication* application) {
  NSString* name = application_name();
  NSMenu* bar = [[NSMenu alloc] initWithTitle:@""];
  // macOS titles the first menu with the application's name, whatever its own title says.
  fill_application_menu(add_menu(bar, name), application, name);
  fill_edit_menu(add_menu(bar, @"編集"));
  fill_view_menu(add_menu(bar, @"表示"));
  fill_window_menu(add_menu(bar, @"ウインドウ"), application);
  return bar;
}

}  // namespace pemvira::shell::cocoa
