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

}  // namespace xml

// Removes every run from `open` up to and including the next `close` (or to
// the end of s), in place and in one pass.
void strip_comments(std::string& s, const std::string& open, const std::string& close);
