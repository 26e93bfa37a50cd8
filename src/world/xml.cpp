#include "world/xml.h"

#include <cstring>

namespace xml {

namespace {

// Calls f with every value of tag in text, in order. Each search starts from
// where the previous element ended, so the whole scan is linear in the text.
template <typename F>
void each_value(std::string_view text, const std::string& tag, F f) {
  const std::string open = "<" + tag + ">";
  const std::string close = "</" + tag + ">";
  std::string_view rest = text;
  for (;;) {
    const std::size_t o = rest.find(open);
    if (o == std::string_view::npos) return;
    // The close tag is looked for from the start of the remaining text: one
    // standing before the open tag means the element is unmatched.
    const std::size_t c = rest.find(close);
    if (c == std::string_view::npos || c < o) throw UnmatchedFieldTag(tag);
    const std::size_t from = o + open.size();
    // Only a tag beginning with "/" could put its close inside its open tag.
    f(c >= from ? rest.substr(from, c - from) : std::string_view());
    rest = rest.substr(c + close.size());
  }
}

}  // namespace

std::vector<std::string_view> tag_views(std::string_view text, const std::string& tag) {
  std::vector<std::string_view> out;
  each_value(text, tag, [&](std::string_view v) { out.push_back(v); });
  return out;
}

std::vector<std::string> get_tag_value(const std::string_view& text, const std::string& tag) {
  std::vector<std::string> out;
  each_value(text, tag, [&](std::string_view v) { out.emplace_back(v); });
  return out;
}

bool first_tag_value(std::string_view text, const std::string& tag, std::string_view& value) {
  bool found = false;
  each_value(text, tag, [&](std::string_view v) {
    if (!found) value = v;
    found = true;
  });
  return found;
}

}  // namespace xml

void strip_comments(std::string& s, const std::string& open, const std::string& close) {
  if (open.empty()) return;  // an empty marker would stand everywhere
  const std::string_view in(s);
  std::size_t r = 0, w = 0;
  const std::size_t n = s.size();
  while (r < n) {
    const std::size_t o = in.find(open, r);
    const std::size_t keep_end = (o == std::string_view::npos) ? n : o;
    if (w != r) std::memmove(&s[w], &s[r], keep_end - r);
    w += keep_end - r;
    if (o == std::string_view::npos) break;
    r = o + open.size();
    if (close.empty()) continue;  // an empty close ends the comment at once
    const std::size_t c = in.find(close, r);
    r = (c == std::string_view::npos) ? n : c + close.size();
  }
  s.resize(w);
}
