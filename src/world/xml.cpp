#include "world/xml.h"

#include <cstring>

namespace xml {

namespace {

// First place at or after `from` where "<tag>" (open) or "</tag>" (close)
// stands; npos when neither does. One pass over the '<' characters checks
// both, so looking for an element and for a stray close tag before it costs
// one scan.
struct Hit {
  std::size_t pos;
  bool close;
};

Hit find_tag(std::string_view text, std::string_view tag, std::size_t from) {
  const char* const base = text.data();
  const char* const end = base + text.size();
  const std::size_t t = tag.size();
  const char* p = base + from;
  while (p < end) {
    p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
    if (!p) break;
    const std::size_t left = static_cast<std::size_t>(end - p) - 1;
    const char* q = p + 1;
    const bool close = left > 0 && *q == '/';
    if (close) ++q;
    const std::size_t need = t + 1 + (close ? 1 : 0);
    if (left >= need && q[t] == '>') {
      std::size_t k = 0;
      while (k < t && q[k] == tag[k]) ++k;
      if (k == t) return {static_cast<std::size_t>(p - base), close};
    }
    ++p;
  }
  return {std::string_view::npos, false};
}

// Calls f with every value of tag in text, in order. Each step scans from
// where the previous element ended to the end of this one, so the whole
// scan is linear in the text. Tags are plain names (no '<', '>' or leading
// '/'), so an open tag and a close tag never overlap.
template <typename F>
void each_value(std::string_view text, const std::string& tag, F f) {
  const std::size_t openLen = tag.size() + 2, closeLen = tag.size() + 3;
  std::size_t rest = 0;
  for (;;) {
    const Hit h = find_tag(text, tag, rest);
    if (h.pos == std::string_view::npos) return;
    if (h.close) {
      // A close tag before any open one: unmatched, unless no element
      // follows at all (then it goes unnoticed).
      std::size_t from = h.pos + closeLen;
      for (;;) {
        const Hit o = find_tag(text, tag, from);
        if (o.pos == std::string_view::npos) return;
        if (!o.close) throw UnmatchedFieldTag(tag);
        from = o.pos + closeLen;
      }
    }
    const std::size_t from = h.pos + openLen;
    std::size_t c = from;
    for (;;) {
      const Hit n = find_tag(text, tag, c);
      if (n.pos == std::string_view::npos) throw UnmatchedFieldTag(tag);
      if (n.close) {
        c = n.pos;
        break;
      }
      c = n.pos + openLen;  // the same tag does not nest: keep looking
    }
    f(text.substr(from, c - from));
    rest = c + closeLen;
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
  if (open.empty()) {
    // An empty marker stands everywhere, so every character is inside a
    // comment. With an empty close as well no comment would ever end: leave
    // the text as it is.
    if (!close.empty()) s.clear();
    return;
  }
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
