// Compiling one component of a URL pattern, and matching it.
#include "web/url_pattern_component.hpp"

#include "web/url_pattern_canon.hpp"

namespace pemvira::web::pattern {

namespace {

// Compiles one pattern component and matches text against it. CompiledComponent::compile parses
// the input into parts and derives from them a regular expression, the group names and the
// normalised pattern string. It also prepares cheaper routes: a shape for plain wildcards and
// fixed text, and a PartMatcher when there is no regular expression group.
// CompiledComponent::match tries the shape first, then the matcher, then std::regex. PartMatcher
// turns the parts into a small instruction program and runs all alternatives side by side, in
// priority order, one input byte at a time.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// Expects parts without regular expression groups, since emit_group_body would treat one as a
// plain segment; compile sees to that. The separate has_delimiter_ flag keeps an empty delimiter
// from being mistaken for a real '\0' byte.
PartMatcher::PartMatcher(const std::vector<Part>& parts, const Options& options)
    : delimiter_(options.delimiter.empty() ? '\0' : options.delimiter[0]),
      has_delimiter_(!options.delimiter.empty()),
      ignore_case_(options.ignore_case) {
  for (const Part& part : parts) {
    if (part.type == PartType::fixed_text) {
      emit_with_modifier(part.modifier, [&] { emit_literal(part.value); });
      continue;
    }
    // Group g owns slots 2g and 2g+1 for its start and end, so group 1 uses slots 2 and 3. Fixed
    // text takes no slots.
    const std::size_t open = 2 * groups_;
    const std::size_t close = open + 1;
    ++groups_;
    const bool repeating =
        part.modifier == Modifier::zero_or_more || part.modifier == Modifier::one_or_more;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (!repeating) {
        // The saves sit inside the optional branch, so a skipped group leaves its slots at -1 and
        // is reported as std::nullopt.
        emit_with_modifier(part.modifier, [&] {
          emit({Op::save, 0, open, 0});
          emit_group_body(part);
          emit({Op::save, 0, close, 0});
        });
      } else {
        // Here the saves surround the loop, so the group captures the whole run, and zero
        // repetitions give an empty string instead of std::nullopt.
        emit({Op::save, 0, open, 0});
        emit_with_modifier(part.modifier, [&] { emit_group_body(part); });
        emit({Op::save, 0, close, 0});
      }
      continue;
    }
    if (!repeating) {
      emit_with_modifier(part.modifier, [&] {
        emit_literal(part.prefix);
        emit({Op::save, 0, open, 0});
        emit_group_body(part);
        emit({Op::save, 0, close, 0});
        emit_literal(part.suffix);
      });
      continue;
    }
    // The prefix and suffix separate repetitions but do not open the first or close the last.
    const auto body = [&] {
      // With prefix "/" and one_or_more, the input "/a/b" captures "a/b": the first slash is
      // matched before the opening save, the second inside the loop.
      emit_literal(part.prefix);
      emit({Op::save, 0, open, 0});
      emit_group_body(part);
      emit_with_modifier(Modifier::zero_or_more, [&] {
        emit_literal(part.suffix);
        emit_literal(part.prefix);
        emit_group_body(part);
      });
      emit({Op::save, 0, close, 0});
      emit_literal(part.suffix);
    };
    // The body already covers one or more repetitions, so zero_or_more only has to make it
    // optional as a whole. Skipping it then skips the prefix and suffix too.
    emit_with_modifier(
        part.modifier == Modifier::zero_or_more ? Modifier::optional : Modifier::none, body);
  }
  emit({Op::accept, 0, 0, 0});
}

// Returns an index and not a reference, because later emits may reallocate program_ while the
// caller still has to patch the instruction.
std::size_t PartMatcher::emit(Instruction instruction) {
  program_.push_back(instruction);
  return program_.size() - 1;
}

void PartMatcher::emit_literal(std::string_view text) {
  for (char c : text)
    emit({Op::byte, c, 0, 0});
}

void PartMatcher::emit_group_body(const Part& part) {
  if (part.type == PartType::full_wildcard) {
    // .* (greedy)
    const std::size_t loop = emit({Op::split, 0, 0, 0});
    emit({Op::any, 0, 0, 0});
    emit({Op::jump, 0, loop, 0});
    // The split tries x first. Pointing x at the consuming instruction and y past the loop makes
    // the wildcard greedy, and zero bytes are allowed.
    program_[loop].x = loop + 1;
    program_[loop].y = program_.size();
    return;
  }
  // [^delimiter]+? (lazy)
  const std::size_t start = emit({has_delimiter_ ? Op::not_byte : Op::any_byte, 0, 0, 0});
  // At least one byte is consumed before this split. Its preferred branch leaves the loop and y
  // goes back to the start, which makes it lazy.
  const std::size_t split = emit({Op::split, 0, 0, start});
  program_[split].x = split + 1;
}

template <class Body>
void PartMatcher::emit_with_modifier(Modifier modifier, Body body) {
  // The length of the body is unknown until it has been emitted, so forward targets are filled in
  // afterwards. In each split x enters or repeats the body and y leaves it, so every modifier is
  // greedy.
  switch (modifier) {
    case Modifier::none:
      body();
      return;
    case Modifier::optional: {
      const std::size_t split = emit({Op::split, 0, 0, 0});
      body();
      program_[split].x = split + 1;
      program_[split].y = program_.size();
      return;
    }
    case Modifier::zero_or_more: {
      const std::size_t loop = emit({Op::split, 0, 0, 0});
      body();
      emit({Op::jump, 0, loop, 0});
      program_[loop].x = loop + 1;
      program_[loop].y = program_.size();
      return;
    }
    case Modifier::one_or_more: {
      const std::size_t start = program_.size();
      body();
      const std::size_t split = emit({Op::split, 0, start, 0});
      program_[split].y = split + 1;
      return;
    }
  }
}

std::optional<std::vector<std::optional<std::string>>> PartMatcher::match(
    std::string_view input) const {
  using Slots = std::vector<std::ptrdiff_t>;
  struct Thread {
    std::size_t pc;
    Slots slots;
  };
  constexpr std::size_t unmarked = static_cast<std::size_t>(-1);
  // Holds the last position at which each instruction was added. Positions only grow, so it needs
  // no clearing between steps.
  std::vector<std::size_t> mark(program_.size(), unmarked);
  std::vector<Thread> current;
  std::vector<Thread> next;

  // Follows jumps, splits (preferred branch first) and saves; the depth is bounded by the size of
  // the program, not by the input.
  const auto add = [&](auto& self, std::vector<Thread>& list, std::size_t pc, const Slots& slots,
                       std::size_t pos) -> void {
    // The first thread to reach an instruction at a position has the highest priority, so later
    // ones are dropped. This limits a list to one thread per instruction and also ends loops whose
    // body matched nothing.
    if (mark[pc] == pos)
      return;
    mark[pc] = pos;
    const Instruction& instruction = program_[pc];
    switch (instruction.op) {
      case Op::jump:
        self(self, list, instruction.x, slots, pos);
        return;
      case Op::split:
        self(self, list, instruction.x, slots, pos);
        self(self, list, instruction.y, slots, pos);
        return;
      case Op::save: {
        // Saved into a copy, because the other branch of an enclosing split still needs the old
        // slots.
        Slots saved = slots;
        saved[instruction.x] = static_cast<std::ptrdiff_t>(pos);
        self(self, list, pc + 1, saved, pos);
        return;
      }
      default:
        list.push_back(Thread{pc, slots});
        return;
    }
  };

  std::optional<Slots> found;
  // Matching starts at position 0 only, and -1 marks a slot that was never saved.
  add(add, current, 0, Slots(2 * groups_, -1), 0);
  for (std::size_t pos = 0; !current.empty(); ++pos) {
    const bool at_end = pos == input.size();
    next.clear();
    for (const Thread& thread : current) {
      const Instruction& instruction = program_[thread.pc];
      // Accepting counts only once the input is used up, so the whole text has to match; a thread
      // that gets here earlier just ends.
      if (instruction.op == Op::accept) {
        if (at_end) {
          found = thread.slots;  // threads after this one have lower priority
          break;
        }
        continue;
      }
      if (at_end)
        continue;
      const char c = input[pos];
      bool step = false;
      switch (instruction.op) {
        case Op::byte:
          step = ignore_case_ ? lower(c) == lower(instruction.byte) : c == instruction.byte;
          break;
        case Op::any:
          step = c != '\n' && c != '\r';
          break;
        case Op::not_byte:
          step = c != delimiter_;
          break;
        case Op::any_byte:
          step = true;
          break;
        default:
          break;
      }
      // Survivors are added in the order of current, which carries their priority over to the next
      // byte.
      if (step)
        add(add, next, thread.pc + 1, thread.slots, pos + 1);
    }
    // At the end of the input there is no byte left to read, so the loop must stop even without a
    // match.
    if (found || at_end)
      break;
    std::swap(current, next);
  }
  if (!found)
    return std::nullopt;
  std::vector<std::optional<std::string>> groups;
  for (std::size_t g = 0; g < groups_; ++g) {
    const std::ptrdiff_t begin = (*found)[2 * g];
    const std::ptrdiff_t end = (*found)[2 * g + 1];
    // A save that was never reached left -1 here. Slots 1 and 4, by contrast, yield the three
    // bytes from offset 1.
    if (begin < 0 || end < begin) {
      groups.emplace_back(std::nullopt);
    } else {
      groups.emplace_back(std::string(
          input.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin))));
    }
  }
  return groups;
}

std::expected<CompiledComponent, UrlPatternError> CompiledComponent::compile(
    std::string_view input, const EncodingCallback& encode, const Options& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts)
    return std::unexpected(parts.error());
  CompiledComponent component;
  auto generated = generate_regex_and_names(*parts, options);
  component.regex_source_ = std::move(generated.regex);
  component.names_ = std::move(generated.names);
  auto flags = std::regex::ECMAScript;
  if (options.ignore_case)
    flags |= std::regex::icase;
  // std::regex reports bad syntax by throwing; the exception is turned into the error value that
  // callers of compile expect.
  try {
    component.regex_ = std::regex(component.regex_source_, flags);
  } catch (const std::regex_error& error) {
    return std::unexpected(UrlPatternError{"invalid pattern: the regular expression '" +
                                           component.regex_source_ + "' does not compile (" +
                                           error.what() + ")"});
  }
  component.pattern_string_ = generate_pattern_string(*parts, options);
  for (const Part& part : *parts) {
    if (part.type == PartType::regexp)
      component.has_regexp_groups_ = true;
  }
  // The matcher has no instruction for an embedded regular expression, so such components rely on
  // regex_.
  if (!component.has_regexp_groups_)
    component.matcher_.emplace(*parts, options);
  component.ignore_case_ = options.ignore_case;
  // No parts means an empty pattern. fixed_text_ stays empty, so only empty input matches.
  if (parts->empty()) {
    component.shape_ = Shape::fixed;
  } else if (parts->size() == 1) {
    const Part& only = parts->front();
    // A modifier, prefix or suffix would change what is matched or captured, so only a bare "*"
    // qualifies for the shortcut.
    if (only.type == PartType::full_wildcard && only.modifier == Modifier::none &&
        only.prefix.empty() && only.suffix.empty()) {
      component.shape_ = Shape::wildcard;
    } else if (only.type == PartType::fixed_text && only.modifier == Modifier::none) {
      component.shape_ = Shape::fixed;
      component.fixed_text_ = only.value;
    }
  }
  return component;
}

std::optional<std::vector<std::optional<std::string>>> CompiledComponent::match(
    std::string_view input) const {
  switch (shape_) {
    case Shape::wildcard:
      // ".*" stops at line breaks, which canonical URL components never hold.
      if (input.find_first_of("\r\n") != std::string_view::npos)
        return std::nullopt;
      // The wildcard is one group that captured everything, hence a single entry.
      return std::vector<std::optional<std::string>>{std::string(input)};
    case Shape::fixed: {
      if (input.size() != fixed_text_.size())
        return std::nullopt;
      for (std::size_t i = 0; i < input.size(); ++i) {
        const bool same =
            ignore_case_ ? lower(input[i]) == lower(fixed_text_[i]) : input[i] == fixed_text_[i];
        if (!same)
          return std::nullopt;
      }
      // An empty list means a match without groups; std::nullopt would mean no match.
      return std::vector<std::optional<std::string>>{};
    }
    case Shape::general:
      break;
  }
  if (matcher_)
    return matcher_->match(input);
  // Longer input counts as not matching. The limit concerns only this std::regex route, not the
  // shapes or the matcher above.
  if (input.size() > REGEX_INPUT_LIMIT)
    return std::nullopt;
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_search(input.begin(), input.end(), m, regex_))
    return std::nullopt;
  std::vector<std::optional<std::string>> groups;
  // Entry 0 is the whole match, so the groups start at 1.
  for (std::size_t i = 1; i < m.size(); ++i) {
    if (m[i].matched)
      groups.emplace_back(m[i].str());
    else
      groups.emplace_back(std::nullopt);
  }
  return groups;
}

// Runs the compiled protocol against each special scheme and stops at the first hit, so "*" gives
// true and "data" gives false. from_init uses it to choose how the pathname is canonicalised.
bool CompiledComponent::matches_special_scheme() const {
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (match(scheme))
      return true;
  }
  return false;
}

}  // namespace pemvira::web::pattern
