// The constructor-string parser: splits "https://example.com/:id?q#h" into the pattern of each
// component without canonicalising anything.
#include "web/url_pattern_canon.hpp"
#include "web/url_pattern_component.hpp"

namespace pemvira::web {

namespace {

using pattern::Token;
using pattern::TokenType;

// The components stand in URL order. Two working states hold no text: init looks for the ':' that
// ends a protocol, and authority looks for an '@' to tell a username from a hostname.
enum class State {
  init,
  protocol,
  authority,
  username,
  password,
  hostname,
  port,
  pathname,
  search,
  hash,
  done
};

// Walks the tokens with two lookahead scans. In init and authority it reads on until the text
// shows which component it is in, then rewinds to that component's start and reads it again in the
// right state. No transition leads back to init or authority, so the rewinds cannot loop. input_
// is a view, so the caller's string must outlive run(), which moves the result out and is meant
// for a single call.
class ConstructorParser {
 public:
  ConstructorParser(std::string_view input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  std::expected<UrlPatternInit, UrlPatternError> run() {
    while (token_index_ < tokens_.size()) {
      // Reset on each pass because change_state() and rewind() zero it: they have already placed
      // token_index_, and adding 1 would skip the first token of the new component.
      token_increment_ = 1;
      // Tested before the group depth, so an unclosed '{' cannot hide the end token.
      if (tokens_[token_index_].type == TokenType::end) {
        // No protocol was found, so the string is relative: "?q" starts in search, "#h" in hash
        // and other text in pathname.
        if (state_ == State::init) {
          rewind();
          if (is_hash_prefix())
            change_state(State::hash, 1);
          else if (is_search_prefix())
            change_state(State::search, 1);
          else
            change_state(State::pathname, 0);
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == State::authority) {
          rewind_and_set_state(State::hostname);
          token_index_ += token_increment_;
          continue;
        }
        change_state(State::done, 0);
        break;
      }
      if (tokens_[token_index_].type == TokenType::open) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      // Text inside braces cannot end a component: the slash in "{a/b}" is skipped. The closing
      // token itself goes on to the switch, where it matches no delimiter.
      if (group_depth_ > 0) {
        if (tokens_[token_index_].type == TokenType::close) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      switch (state_) {
        case State::init:
          if (is_non_special_pattern_char(token_index_, ":")) {
            rewind_and_set_state(State::protocol);
          }
          break;
        case State::protocol:
          if (is_non_special_pattern_char(token_index_, ":")) {
            // This must run before change_state(), which moves both ends of the text being
            // compiled.
            auto special = protocol_matches_special_scheme();
            if (!special)
              return std::unexpected(special.error());
            protocol_is_special_ = *special;
            State next = State::pathname;
            std::size_t skip = 1;
            // With the slashes present, three tokens are skipped: ':' and '/' twice. Without them
            // a special scheme still gets an authority, and another scheme goes straight to its
            // pathname.
            if (next_is_authority_slashes()) {
              next = State::authority;
              skip = 3;
            } else if (protocol_is_special_) {
              next = State::authority;
            }
            change_state(next, skip);
          }
          break;
        case State::authority:
          // A ':' decides nothing in this state, since it may come before a password or a port.
          if (is_non_special_pattern_char(token_index_, "@")) {
            rewind_and_set_state(State::username);
          } else if (is_non_special_pattern_char(token_index_, "/") || is_search_prefix() ||
                     is_hash_prefix()) {
            rewind_and_set_state(State::hostname);
          }
          break;
        case State::username:
          if (is_non_special_pattern_char(token_index_, ":")) {
            change_state(State::password, 1);
          } else if (is_non_special_pattern_char(token_index_, "@")) {
            change_state(State::hostname, 1);
          }
          break;
        case State::password:
          if (is_non_special_pattern_char(token_index_, "@"))
            change_state(State::hostname, 1);
          break;
        case State::hostname:
          // The depth shields the colons of an IPv6 address: in "[::1]:8080" it is 1 at the first
          // two colons and 0 at the last, which opens the port.
          if (is_non_special_pattern_char(token_index_, "[")) {
            ++ipv6_bracket_depth_;
          } else if (is_non_special_pattern_char(token_index_, "]")) {
            --ipv6_bracket_depth_;
          } else if (is_non_special_pattern_char(token_index_, ":") && ipv6_bracket_depth_ == 0) {
            change_state(State::port, 1);
          } else if (is_non_special_pattern_char(token_index_, "/")) {
            // A skip of 0 keeps the '/' as the first character of the pathname, while '?' and '#'
            // are dropped with a skip of 1.
            change_state(State::pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::hash, 1);
          }
          break;
        case State::port:
          if (is_non_special_pattern_char(token_index_, "/")) {
            change_state(State::pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::hash, 1);
          }
          break;
        case State::pathname:
          if (is_search_prefix()) {
            change_state(State::search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::hash, 1);
          }
          break;
        case State::search:
          if (is_hash_prefix())
            change_state(State::hash, 1);
          break;
        case State::hash:
        case State::done:
          break;
      }
      token_index_ += token_increment_;
    }
    // A hostname without a port makes the port empty, not unset. This also applies to the empty
    // hostname that change_state() fills in.
    if (result_.hostname && !result_.port)
      result_.port = "";
    return std::move(result_);
  }

 private:
  std::optional<std::string>* field(State state) {
    switch (state) {
      case State::protocol:
        return &result_.protocol;
      case State::username:
        return &result_.username;
      case State::password:
        return &result_.password;
      case State::hostname:
        return &result_.hostname;
      case State::port:
        return &result_.port;
      case State::pathname:
        return &result_.pathname;
      case State::search:
        return &result_.search;
      case State::hash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  // Stores the text from component_start_ up to the current token, then starts new_state after
  // skip tokens. The text has to be cut before the two indexes move.
  void change_state(State new_state, std::size_t skip) {
    if (auto* target = field(state_))
      *target = make_component_string();
    if (state_ != State::init && new_state != State::done) {
      const bool before_hostname = state_ == State::protocol || state_ == State::authority ||
                                   state_ == State::username || state_ == State::password;
      const bool before_pathname =
          before_hostname || state_ == State::hostname || state_ == State::port;
      if (before_hostname &&
          (new_state == State::port || new_state == State::pathname || new_state == State::search ||
           new_state == State::hash) &&
          !result_.hostname) {
        result_.hostname = "";
      }
      if (before_pathname && (new_state == State::search || new_state == State::hash) &&
          !result_.pathname) {
        result_.pathname = protocol_is_special_ ? "/" : "";
      }
      if ((before_pathname || state_ == State::pathname) && new_state == State::hash &&
          !result_.search) {
        result_.search = "";
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  // Lookahead may run past the last token, as after a final ':'. The token list must not be empty.
  const Token& safe_token(std::size_t index) const {
    if (index < tokens_.size())
      return tokens_[index];
    return tokens_.back();  // the end token
  }

  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value)
      return false;
    return token.type == TokenType::character || token.type == TokenType::escaped_char ||
           token.type == TokenType::invalid_char;
  }

  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }

  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, "?"))
      return true;
    // A '?' modifier opens the search unless it follows something it can modify. In "/:id?q#h" it
    // follows a name, so the pathname is "/:id?q", the search "" and the hash "h".
    if (tokens_[token_index_].value != "?")
      return false;
    if (token_index_ == 0)
      return true;
    const Token& previous = safe_token(token_index_ - 1);
    return previous.type != TokenType::name && previous.type != TokenType::regexp &&
           previous.type != TokenType::close && previous.type != TokenType::asterisk;
  }

  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }

  std::string make_component_string() const {
    // Cutting the source by byte offset keeps braces and escapes as written, for the component's
    // own parse.
    const Token& token = tokens_[token_index_];
    const std::size_t start = safe_token(component_start_).index;
    return std::string(input_.substr(start, token.index - start));
  }

  // The protocol may be a pattern, such as "http{s}?", so it is compiled and matched instead of
  // compared as text. A protocol that does not compile fails the whole parse.
  std::expected<bool, UrlPatternError> protocol_matches_special_scheme() const {
    auto component = pattern::CompiledComponent::compile(
        make_component_string(),
        [](std::string_view value) { return pattern::canonicalize_protocol(value); },
        pattern::default_options());
    if (!component)
      return std::unexpected(component.error());
    return component->matches_special_scheme();
  }

  std::string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  int group_depth_ = 0;
  int ipv6_bracket_depth_ = 0;
  bool protocol_is_special_ = false;
  State state_ = State::init;
};

}  // namespace

std::expected<UrlPatternInit, UrlPatternError> UrlPattern::parse_constructor_string(
    std::string_view pattern) {
  auto tokens = pattern::tokenize(pattern, pattern::TokenizePolicy::lenient);
  if (!tokens)
    return std::unexpected(tokens.error());
  return ConstructorParser(pattern, std::move(*tokens)).run();
}

}  // namespace pemvira::web
