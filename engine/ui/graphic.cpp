/*
 * Turns marked-up text into styled runs and gives each graphic a rectangle to be laid out in.
 * Parsing takes three passes: the string is cut into literals and recognised tags, the tags are
 * paired with a stack, and the tokens are walked with the current bold depth, colour and link to
 * emit runs. Pairing is complete before the first run is made, so an opening tag already knows
 * whether it is ever closed.
 */
#include "engine/ui/graphic.h"

#include <cstring>

namespace engine {

// Adds a rectangle only when the object has none, so a layout set up earlier is kept.
void Graphic::Awake() {
  if (!GetComponent<RectTransform>()) gameObject().AddComponent<RectTransform>();
}

namespace {
struct Token {
  enum Kind { Literal, OpenBold, CloseBold, OpenColor, CloseColor, OpenLink, CloseLink } kind;
  std::string text;  // literal text, or the tag as written
  Color color;
  std::string link;  // OpenLink: the id
  int partner = -1;  // index of the matching tag, -1 when unmatched
};

// The value of a tag "<name=value>", quotes taken off.
std::string TagValue(const std::string& tag, std::size_t nameLength) {
  // For <color=red> nameLength is 5, so the value starts at index 7 and has 11 - 5 - 3 = 3
  // characters.
  std::string value = tag.substr(nameLength + 2, tag.size() - nameLength - 3);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

bool ParseColorValue(const std::string& v, Color& out) {
  if (!v.empty() && v[0] == '#') return Color::TryParseHtml(v.c_str(), out);
  static const struct {
    const char* name;
    Color color;
  } kNames[] = {{"white", Color::white()}, {"black", Color::black()}, {"red", Color::red()},
                {"green", Color::green()}, {"blue", Color::blue()},   {"yellow", Color::yellow()},
                {"orange", Color(1.0f, 0.65f, 0.0f)}, {"grey", Color(0.5f, 0.5f, 0.5f)}};
  for (const auto& n : kNames)
    if (v == n.name) {
      out = n.color;
      return true;
    }
  // An unknown name leaves out as it was, and the tokenizer then keeps the tag as plain text.
  return false;
}

std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> tokens;
  std::string literal;
  auto flush = [&] {
    if (!literal.empty()) tokens.push_back({Token::Literal, std::move(literal), {}, {}, -1});
    // A moved-from string has unspecified content, so it is cleared before more text is gathered.
    literal.clear();
  };
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '<') {
      std::size_t close = s.find('>', i);
      if (close != std::string::npos) {
        std::string tag = s.substr(i, close - i + 1);
        Token t{Token::Literal, tag, {}, {}, -1};
        bool known = true;
        if (tag == "<b>") {
          t.kind = Token::OpenBold;
        } else if (tag == "</b>") {
          t.kind = Token::CloseBold;
        } else if (tag == "</color>") {
          t.kind = Token::CloseColor;
        } else if (tag.rfind("<color=", 0) == 0) {
          known = ParseColorValue(TagValue(tag, 5), t.color);
          t.kind = Token::OpenColor;
        } else if (tag == "</link>") {
          t.kind = Token::CloseLink;
        } else if (tag.rfind("<link=", 0) == 0) {
          t.link = TagValue(tag, 4);
          known = !t.link.empty();
          t.kind = Token::OpenLink;
        } else {
          known = false;
        }
        if (known) {
          flush();
          tokens.push_back(std::move(t));
          i = close + 1;
          continue;
        }
      }
    }
    // Only one character is consumed, so a tag after a stray bracket is still found: in "<<b>" the
    // first "<" becomes text and "<b>" is read on the next turn.
    literal += s[i++];
  }
  flush();
  return tokens;
}
}  // namespace

std::vector<TextRun> ParseRichText(const std::string& text, Color baseColor, bool baseBold) {
  std::vector<Token> tokens = Tokenize(text);
  // Pair tags like brackets; anything left unpaired is shown as written.
  std::vector<int> stack;
  for (int i = 0; i < static_cast<int>(tokens.size()); ++i) {
    Token& t = tokens[static_cast<std::size_t>(i)];
    if (t.kind == Token::OpenBold || t.kind == Token::OpenColor || t.kind == Token::OpenLink) {
      stack.push_back(i);
    } else if (t.kind == Token::CloseBold || t.kind == Token::CloseColor || t.kind == Token::CloseLink) {
      Token::Kind want = t.kind == Token::CloseBold    ? Token::OpenBold
                         : t.kind == Token::CloseColor ? Token::OpenColor
                                                       : Token::OpenLink;
      // Only the innermost open tag can be closed. In "<b><link=a>x</b>" the link is on top of the
      // stack, so "</b>" finds no partner and all three tags are shown as text.
      if (!stack.empty() && tokens[static_cast<std::size_t>(stack.back())].kind == want) {
        t.partner = stack.back();
        tokens[static_cast<std::size_t>(stack.back())].partner = i;
        stack.pop_back();
      }
    }
  }
  std::vector<TextRun> runs;
  std::vector<Color> colors{baseColor};
  std::vector<std::string> links{std::string()};
  int boldDepth = 0;
  auto emit = [&](const std::string& s) {
    if (s.empty()) return;
    bool bold = baseBold || boldDepth > 0;
    // Neighbours of equal style are joined, so an unpaired tag and the plain text around it form
    // one run.
    if (!runs.empty() && runs.back().bold == bold && runs.back().color == colors.back() &&
        runs.back().link == links.back()) {
      runs.back().text += s;
    } else {
      runs.push_back({s, bold, colors.back(), links.back()});
    }
  };
  for (const Token& t : tokens) {
    if (t.kind == Token::Literal || t.partner < 0) {
      emit(t.text);
      continue;
    }
    // Only paired tags get here, so each pop undoes an earlier push and the base colour and empty
    // link stay at the bottom for back() to read.
    switch (t.kind) {
      case Token::OpenBold: ++boldDepth; break;
      case Token::CloseBold: --boldDepth; break;
      case Token::OpenColor: colors.push_back(t.color); break;
      case Token::CloseColor: colors.pop_back(); break;
      case Token::OpenLink: links.push_back(t.link); break;
      case Token::CloseLink: links.pop_back(); break;
      default: break;
    }
  }
  return runs;
}

}  // namespace engine
