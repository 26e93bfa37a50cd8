#include "world/xml.h"

#include <algorithm>
#include <cstring>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
void each_value_by(std::string_view text, std::string_view tag, Find find, F f) {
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
        if (!o.close) throw UnmatchedFieldTag(std::string(tag));
        from = o.pos + closeLen;
      }
    }
    const std::size_t from = h.pos + openLen;
    std::size_t c = from;
    for (;;) {
      const Hit n = find(c);
      if (n.pos == std::string_view::npos) throw UnmatchedFieldTag(std::string(tag));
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
void each_value(std::string_view text, std::string_view tag, F f) {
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
  m_by_position.assign(names.size(), kNone);
  for (std::size_t pos = 0; pos < names.size(); ++pos) {
    const std::string& n = names[pos];
    if (!plain(n)) continue;
    if (const std::size_t known = name_index(n); known != kNone) {
      m_by_position[pos] = known;
      continue;
    }
    if (n.size() <= kPacked) {
      if (m_names.size() + 1 >= kSlots) continue;  // the table keeps an empty slot
      if (m_slots.empty()) m_slots.assign(kSlots, Slot{});
      const Key key = pack(n);
      std::size_t k = slot(key);
      while (m_slots[k].index != kNone) k = (k + 1) % kSlots;
      m_slots[k] = {key, m_names.size()};
    } else {
      m_long.push_back(m_names.size());
    }
    m_longest = std::max(m_longest, n.size());
    m_by_position[pos] = m_names.size();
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
  const auto record = [&](std::size_t i, const char* at, bool close) {
    if (i != kNone)
      m_names[i].events.push_back(2 * static_cast<std::size_t>(at - base) + (close ? 1 : 0));
  };
  while (p < end) {
    p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
    if (!p) break;
    const bool close = p + 1 < end && p[1] == '/';
    const char* const name = p + 1 + (close ? 1 : 0);
    const std::size_t room = static_cast<std::size_t>(end - name);
#if defined(__SSE2__)
    // The name's 16 bytes at once: where the first '>' or '<' stands, and
    // the bytes before a '>' as the key.
    if (longest <= kPacked && room >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name));
      const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
          _mm_cmpeq_epi8(v, _mm_set1_epi8('>')), _mm_cmpeq_epi8(v, _mm_set1_epi8('<')))));
      const std::size_t len = stops ? static_cast<std::size_t>(__builtin_ctz(stops)) : 16;
      if (len <= longest && name[len] == '>') {
        alignas(16) std::uint64_t words[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(words), v);
        Key key;
        key.len = len;
        // Only the name's bytes count: the rest of the key is zero.
        if (len < 8) {
          key.lo = len ? words[0] & (~std::uint64_t{0} >> (64 - 8 * len)) : 0;
        } else {
          key.lo = words[0];
          key.hi = len > 8 ? words[1] & (~std::uint64_t{0} >> (64 - 8 * (len - 8))) : 0;
        }
        record(find_key(key), p, close);
      }
      p = name;
      continue;
    }
#endif
    const char* const stop = name + std::min(room, longest + 1);
    const char* r = name;
    while (r < stop && *r != '>' && *r != '<') ++r;
    if (r < stop && *r == '>')
      record(name_index(std::string_view(name, static_cast<std::size_t>(r - name))), p, close);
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

TagIndex::Key TagIndex::pack(std::string_view name) {
  char bytes[16] = {};
  std::memcpy(bytes, name.data(), name.size());
  Key key;
  std::memcpy(&key.lo, bytes, 8);
  std::memcpy(&key.hi, bytes + 8, 8);
  key.len = name.size();
  return key;
}

std::size_t TagIndex::slot(const Key& key) {
  const std::uint64_t h =
      key.lo * 0x9E3779B97F4A7C15u ^ key.hi * 0xC2B2AE3D27D4EB4Fu ^ key.len * 0x165667B19E3779F9u;
  return static_cast<std::size_t>(h >> 56) % kSlots;
}

std::size_t TagIndex::find_key(const Key& key) const {
  for (std::size_t k = slot(key);; k = (k + 1) % kSlots) {
    const Slot& s = m_slots[k];
    if (s.index == kNone || s.key == key) return s.index;
  }
}

std::size_t TagIndex::name_index(std::string_view name) const {
  if (m_names.empty() || name.size() > m_longest) return kNone;
  if (name.size() <= kPacked) return m_slots.empty() ? kNone : find_key(pack(name));
  for (std::size_t i : m_long)
    if (m_names[i].name == name) return i;
  return kNone;
}

std::size_t TagIndex::at_position(std::size_t position) const {
  return position < m_by_position.size() ? m_by_position[position] : kNone;
}

template <typename F>
void TagIndex::each(std::string_view part, std::string_view tag, std::size_t i, F f) const {
  const std::less<const char*> before;
  const bool inside = !m_text.empty() && !before(part.data(), m_text.data()) &&
                      !before(m_text.data() + m_text.size(), part.data() + part.size());
  if (!inside) i = kNone;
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
  each(part, tag, name_index(tag), [&](std::string_view v) { out.push_back(v); });
  return out;
}

bool TagIndex::first_tag_value(std::string_view part, const std::string& tag,
                               std::string_view& value) const {
  bool found = false;
  each(part, tag, name_index(tag), [&](std::string_view v) {
    if (!found) value = v;
    found = true;
  });
  return found;
}

std::vector<std::string_view> TagIndex::tag_views(std::string_view part, std::string_view tag,
                                                  std::size_t position) const {
  std::vector<std::string_view> out;
  each(part, tag, at_position(position), [&](std::string_view v) { out.push_back(v); });
  return out;
}

bool TagIndex::first_tag_value(std::string_view part, std::string_view tag, std::size_t position,
                               std::string_view& value) const {
  bool found = false;
  each(part, tag, at_position(position), [&](std::string_view v) {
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
