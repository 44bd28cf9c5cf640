#include "system_audio/core_audio/foundation_values.hpp"

#include <variant>

namespace pemvira::audio::core_audio {
namespace {

id foundation_value(const DictionaryValue& value) {
  if (const auto* number = std::get_if<std::int32_t>(&value)) {
    return [NSNumber numberWithInt:*number];
  }
  if (const auto* text = std::get_if<std::string>(&value)) {
    return foundation_string(*text);
  }
  const auto& entries = std::get<std::vector<Dictionary>>(value);
  NSMutableArray* array = [[NSMutableArray alloc] initWithCapacity:entries.size()];
  for (const Dictionary& entry : entries) {
    NSDictionary* dictionary = foundation_dictionary(entry);
    if (dictionary == nil) {
      return nil;
    }
    [array addObject:dictionary];
  }
  return array;
}

}  // namespace

NSString* foundation_string(std::string_view text) {
  return [[NSString alloc] initWithBytes:(text.empty() ? "" : text.data())
                                  length:text.size()
                                encoding:NSUTF8StringEncoding];
}

NSDictionary* foundation_dictionary(const Dictionary& description) {
  NSMutableDictionary* dictionary =
      [[NSMutableDictionary alloc] initWithCapacity:description.size()];
  for (const DictionaryEntry& entry : description) {
    NSString* key = foundation_string(entry.key);
    id value = foundation_value(entry.value);
    if (key == nil || value == nil) {
      return nil;
    }
    [dictionary setObject:value forKey:key];
  }
  return dictionary;
}

}  // namespace pemvira::audio::core_audio
