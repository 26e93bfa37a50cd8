// The tag-based text of map files: element values by tag name, and comment
// removal (shared with the sound list reader).
#pragma once

#include <cstdint>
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

  // The same for the name at `position` in the list the index was built
  // from, which `tag` must be: the name is not looked up again. An index
  // built from no list searches by scanning.
  std::vector<std::string_view> tag_views(std::string_view part, std::string_view tag,
                                          std::size_t position) const;
  bool first_tag_value(std::string_view part, std::string_view tag, std::size_t position,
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
  void each(std::string_view part, std::string_view tag, std::size_t i, F f) const;
  std::size_t at_position(std::size_t position) const;

  std::string_view m_text;
  std::vector<Name> m_names;
  // The m_names index of each name of the constructor's list (kNone for the
  // names left out).
  std::vector<std::size_t> m_by_position;
  // Names of up to 15 characters by their bytes packed into two words,
  // open addressing: the constructor looks up every tag of the text, so a
  // lookup must cost a hash and a probe or two, without a compare loop.
  // Longer names (m_long, indices into m_names) are compared one by one.
  struct Key {
    std::uint64_t lo = 0, hi = 0;
    std::size_t len = 0;
    bool operator==(const Key&) const = default;
  };
  struct Slot {
    Key key;
    std::size_t index = kNone;
  };
  static constexpr std::size_t kSlots = 256;
  static constexpr std::size_t kPacked = 15;
  static Key pack(std::string_view name);
  static std::size_t slot(const Key& key);
  std::size_t find_key(const Key& key) const;
  std::vector<Slot> m_slots;
  std::vector<std::size_t> m_long;
  std::size_t m_longest = 0;
};

}  // namespace xml

// Removes every run from `open` up to and including the next `close` (or to
// the end of s), in place and in one pass.
void strip_comments(std::string& s, const std::string& open, const std::string& close);
