#include "world/xml.h"

#include <algorithm>
#include <cstring>
#include <functional>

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

// Calls f with every value of tag in text, in order; find(from) gives the
// first open or close tag at or after `from`. Each step scans from where the
// previous element ended to the end of this one, so the whole scan is linear
// in the text. Tags are plain names (no '<', '>' or leading '/'), so an open
// tag and a close tag never overlap.
template <typename Find, typename F>
void each_value_by(std::string_view text, const std::string& tag, Find find, F f) {
  const std::size_t openLen = tag.size() + 2, closeLen = tag.size() + 3;
  std::size_t rest = 0;
  for (;;) {
    const Hit h = find(rest);
    if (h.pos == std::string_view::npos) return;
    if (h.close) {
      // A close tag before any open one: unmatched, unless no element
      // follows at all (then it goes unnoticed).
      std::size_t from = h.pos + closeLen;
      for (;;) {
        const Hit o = find(from);
        if (o.pos == std::string_view::npos) return;
        if (!o.close) throw UnmatchedFieldTag(tag);
        from = o.pos + closeLen;
      }
    }
    const std::size_t from = h.pos + openLen;
    std::size_t c = from;
    for (;;) {
      const Hit n = find(c);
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

template <typename F>
void each_value(std::string_view text, const std::string& tag, F f) {
  each_value_by(
      text, tag, [&](std::size_t from) { return find_tag(text, tag, from); }, f);
}

bool plain(std::string_view name) {
  return name.find_first_of("<>") == std::string_view::npos && !(!name.empty() && name[0] == '/');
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

TagIndex::TagIndex(std::string_view text, const std::vector<std::string>& names) : m_text(text) {
  for (const std::string& n : names) {
    if (!plain(n) || name_index(n) != kNone) continue;
    m_longest = std::max(m_longest, n.size());
    m_buckets[bucket(n)].push_back(m_names.size());
    m_names.push_back({n, {}});
  }
  if (m_names.empty()) return;
  // Every '<' that starts "<name>" or "</name>" of an indexed name, in one
  // pass. A name runs to the first '>' and holds no '<', so the search for
  // its end stops at the first '<' (where the next candidate starts) or
  // after the longest indexed name.
  const std::size_t longest = m_longest;
  const char* const base = text.data();
  const char* const end = base + text.size();
  const char* p = base;
  while (p < end) {
    p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
    if (!p) break;
    const bool close = p + 1 < end && p[1] == '/';
    const char* const name = p + 1 + (close ? 1 : 0);
    const std::size_t room = static_cast<std::size_t>(end - name);
    const char* const stop = name + std::min(room, longest + 1);
    const char* r = name;
    while (r < stop && *r != '>' && *r != '<') ++r;
    if (r < stop && *r == '>') {
      const std::size_t i = name_index(std::string_view(name, static_cast<std::size_t>(r - name)));
      if (i != kNone)
        m_names[i].events.push_back(2 * static_cast<std::size_t>(p - base) + (close ? 1 : 0));
    }
    p = r;
  }
}

std::size_t TagIndex::Name::seek(std::size_t key) const {
  const std::size_t n = events.size();
  const auto at = [&](std::size_t k) { return events.begin() + static_cast<std::ptrdiff_t>(k); };
  std::size_t c = std::min(cursor, n);
  if (c < n && events[c] < key) {
    // Forward from the cursor in growing steps: the reader mostly asks for
    // the next tag of a name after the one it asked for last.
    std::size_t lo = c + 1, hi = lo, step = 1;
    while (hi < n && events[hi] < key) {
      lo = hi + 1;
      hi = lo + step;
      step *= 2;
    }
    hi = std::min(hi, n);
    c = static_cast<std::size_t>(std::lower_bound(at(lo), at(hi), key) - events.begin());
  } else if (c > 0 && events[c - 1] >= key) {
    c = static_cast<std::size_t>(std::lower_bound(events.begin(), at(c), key) - events.begin());
  }
  cursor = c;
  return c;
}

std::size_t TagIndex::bucket(std::string_view name) {
  if (name.empty()) return 0;
  const auto c = [&](std::size_t k) { return static_cast<unsigned char>(name[k]); };
  return (name.size() * 31 + c(0) * 7 + c(name.size() - 1)) % kBuckets;
}

std::size_t TagIndex::name_index(std::string_view name) const {
  if (m_names.empty() || name.size() > m_longest) return kNone;
  // Short names: comparing in place beats a call per candidate.
  for (std::size_t i : m_buckets[bucket(name)]) {
    if (m_names[i].name.size() != name.size()) continue;
    const std::string& m = m_names[i].name;
    std::size_t k = 0;
    while (k < name.size() && m[k] == name[k]) ++k;
    if (k == name.size()) return i;
  }
  return kNone;
}

template <typename F>
void TagIndex::each(std::string_view part, const std::string& tag, F f) const {
  const std::less<const char*> before;
  const bool inside = !m_text.empty() && !before(part.data(), m_text.data()) &&
                      !before(m_text.data() + m_text.size(), part.data() + part.size());
  const std::size_t i = inside ? name_index(tag) : kNone;
  if (i == kNone) {
    each_value(part, tag, f);
    return;
  }
  const std::size_t base = static_cast<std::size_t>(part.data() - m_text.data());
  const std::size_t end = base + part.size();
  const std::size_t openLen = tag.size() + 2, closeLen = tag.size() + 3;
  const Name& nm = m_names[i];
  const auto find = [&](std::size_t from) -> Hit {
    const std::size_t k = nm.seek(2 * (base + from));
    if (k == nm.events.size()) return {std::string_view::npos, false};
    const std::size_t pos = nm.events[k] / 2;
    const bool close = (nm.events[k] & 1) != 0;
    // Tags of one name never overlap, so when the first one at or after
    // `from` does not end inside the part, no later one does.
    if (pos + (close ? closeLen : openLen) > end) return {std::string_view::npos, false};
    return {pos - base, close};
  };
  each_value_by(part, tag, find, f);
}

std::vector<std::string_view> TagIndex::tag_views(std::string_view part,
                                                  const std::string& tag) const {
  std::vector<std::string_view> out;
  each(part, tag, [&](std::string_view v) { out.push_back(v); });
  return out;
}

bool TagIndex::first_tag_value(std::string_view part, const std::string& tag,
                               std::string_view& value) const {
  bool found = false;
  each(part, tag, [&](std::string_view v) {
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
