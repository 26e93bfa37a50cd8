// The tag-based text of map files: element values by tag name, and comment
// removal (shared with the sound list reader).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace xml {

class UnmatchedFieldTag : public std::runtime_error {
 public:
  explicit UnmatchedFieldTag(const std::string& t)
      : std::runtime_error("xml read error: unmatched field tag " + t), tag(t) {}
  std::string tag;
};

// The texts between every "<tag>" and the following "</tag>", in order.
// Elements of one tag do not nest: the first close tag ends the element.
std::vector<std::string> get_tag_value(const std::string_view& text, const std::string& tag);

// The same values as views into `text`, without copying them.
std::vector<std::string_view> tag_views(std::string_view text, const std::string& tag);

// The first value only; false when there is none. Checks the whole text and
// throws exactly as get_tag_value does.
bool first_tag_value(std::string_view text, const std::string& tag, std::string_view& value);

// Where the given tag names stand in one text, found in a single pass, so
// that looking a tag up inside any part of that text is a binary search
// instead of a scan. The results and exceptions are exactly those of the
// free functions above. Names that were not indexed (or that are not plain:
// empty of '<' and '>' and not starting with '/'), and parts that do not lie
// inside the indexed text, are searched by scanning. A default-constructed
// index indexes nothing. The index keeps a view of the text, which must
// outlive it. A search moves a cursor kept in the index, so one index serves
// one thread at a time.
class TagIndex {
 public:
  TagIndex() = default;
  TagIndex(std::string_view text, const std::vector<std::string>& names);

  std::vector<std::string_view> tag_views(std::string_view part, const std::string& tag) const;
  bool first_tag_value(std::string_view part, const std::string& tag,
                       std::string_view& value) const;

 private:
  struct Name {
    std::string name;
    // Positions of "<name>" (2·pos) and "</name>" (2·pos + 1), ascending.
    std::vector<std::size_t> events;
    mutable std::size_t cursor = 0;
    // The first event at or after the encoded position `key`.
    std::size_t seek(std::size_t key) const;
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t name_index(std::string_view name) const;
  template <typename F>
  void each(std::string_view part, const std::string& tag, F f) const;

  std::string_view m_text;
  std::vector<Name> m_names;
  // Indices into m_names by a hash of the name's length and end characters.
  static constexpr std::size_t kBuckets = 64;
  static std::size_t bucket(std::string_view name);
  std::vector<std::size_t> m_buckets[kBuckets];
  std::size_t m_longest = 0;
};

}  // namespace xml

// Removes every run from `open` up to and including the next `close` (or to
// the end of s), in place and in one pass.
void strip_comments(std::string& s, const std::string& open, const std::string& close);
