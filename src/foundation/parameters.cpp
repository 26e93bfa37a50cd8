/*
 * Stores variables as text and converts them to and from numbers, booleans and a binary block.
 * Typed writes, registration, merging and block reading all end in setText, the one place where a
 * stored value changes and its trigger runs. The range triggers parse the new text, clamp the
 * number and write it back as text, so later reads see the clamped form. Reading a block checks
 * each length against the bytes left before touching them.
 */
#include "foundation/parameters.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const std::string g_emptyValue;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Only a is folded, and only A to Z, so b must already be lower case.
bool equalsNoCase(const std::string& a, const char* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// Assembling single bytes makes the result independent of the host's byte order and of p's
// alignment. Each byte is widened before its shift, since a plain int could overflow at 24 bits.
// Bytes 1, 2, 0, 0 give 513.
std::uint32_t readU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void writeU32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// Without this test the cast would silently drop the high bits and the written length would not
// match the bytes that follow.
std::uint32_t checkedLength(std::size_t n) {
  if (n > UINT32_MAX) throw Parameters::Exception("Parameters::write: entry too long");
  return static_cast<std::uint32_t>(n);
}

const char* const kCorrupted = "Parameters::read called with corrupted data";

}  // namespace

const std::string& Parameters::operator[](const std::string& name) const {
  auto it = m_entries.find(name);
  return it == m_entries.end() ? g_emptyValue : it->second.value;
}

std::string Parameters::toText(double v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

int Parameters::parseInt(const std::string& text) {
  // strtoll saturates instead of the undefined overflow of atoi; the
  // result is then brought into the range of int.
  long long n = std::strtoll(text.c_str(), nullptr, 10);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

double Parameters::parseDouble(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

void Parameters::setText(const std::string& name, std::string text) {
  auto it = m_entries.find(name);
  if (it == m_entries.end()) {
    // A name first created here has no trigger, so its text is stored exactly as given.
    m_entries.emplace(name, Entry{std::move(text), nullptr});
    return;
  }
  std::string old = std::move(it->second.value);
  it->second.value = std::move(text);
  // The trigger receives the stored string itself by reference, so whatever it leaves there is the
  // final value. The old text was moved out beforehand because the trigger needs both.
  if (it->second.trigger) it->second.trigger->onChange(name, old, it->second.value);
}

void Parameters::initText(const std::string& name, std::string text, Trigger* trigger) {
  if (m_entries.count(name)) throw Exception("init called on existing key " + name);
  // The entry must exist with its trigger before setText runs; otherwise setText would create it
  // without one and the default would escape the trigger.
  m_entries.emplace(name, Entry{std::string(), trigger});
  setText(name, std::move(text));
}

template <>
bool Parameters::eval<bool>(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && isSpace(text[b])) ++b;
  while (e > b && isSpace(text[e - 1])) --e;
  const std::string word = text.substr(b, e - b);
  if (equalsNoCase(word, "yes") || equalsNoCase(word, "on") || equalsNoCase(word, "true"))
    return true;
  if (equalsNoCase(word, "no") || equalsNoCase(word, "off") || equalsNoCase(word, "false"))
    return false;
  // Other text counts by its leading integer: "2" is true, while "0.5", "abc" and empty text are
  // false. An absent variable therefore reads as false.
  return std::strtoll(text.c_str(), nullptr, 10) != 0;
}

template <>
bool Parameters::get<bool>(const std::string& name) const {
  return eval<bool>((*this)[name]);
}

void Parameters::getKeys(std::insert_iterator<std::set<std::string>> out) const {
  for (const auto& kv : m_entries) *out++ = kv.first;
}

void Parameters::mergeWith(const Parameters& other) {
  for (const auto& kv : other.m_entries) setText(kv.first, kv.second.value);
}

std::size_t Parameters::size_to_write() const {
  // Must match the layout in write: a single entry "fov" = "90" takes 4 + 8 + 3 + 2 = 17 bytes.
  std::size_t n = 4;
  for (const auto& kv : m_entries) n += 8 + kv.first.size() + kv.second.value.size();
  return n;
}

void Parameters::write(unsigned char* dest) const {
  writeU32(dest, checkedLength(m_entries.size()));
  dest += 4;
  for (const auto& kv : m_entries) {
    const std::string& name = kv.first;
    const std::string& value = kv.second.value;
    writeU32(dest, checkedLength(name.size()));
    writeU32(dest + 4, checkedLength(value.size()));
    dest += 8;
    std::memcpy(dest, name.data(), name.size());
    dest += name.size();
    std::memcpy(dest, value.data(), value.size());
    dest += value.size();
  }
}

void Parameters::read(const unsigned char* data, std::size_t size) {
  if (size < 4) throw Exception(kCorrupted);
  std::uint32_t count = readU32(data);
  std::size_t left = size - 4;
  const unsigned char* p = data + 4;
  for (std::uint32_t e = 0; e < count; ++e) {
    if (left < 8) throw Exception(kCorrupted);
    std::size_t n = readU32(p);
    std::size_t v = readU32(p + 4);
    // Subtracting from left cannot wrap, because each check guarantees the next subtraction;
    // adding n and v first could overflow where size_t has 32 bits. With 13 bytes left, n = 3 and
    // v = 2 pass and leave 0.
    if (n > left - 8) throw Exception(kCorrupted);
    if (v > left - 8 - n) throw Exception(kCorrupted);
    std::string name(reinterpret_cast<const char*>(p + 8), n);
    std::string value(reinterpret_cast<const char*>(p + 8 + n), v);
    left -= 8 + n + v;
    p += 8 + n + v;
    // A name repeated within the block takes its last value.
    setText(name, std::move(value));
  }
  if (left != 0) throw Exception("Parameters::read ended with extra bytes");
}

namespace {

template <class T>
T parseNumber(const std::string& text) {
  if constexpr (std::is_same_v<T, int>)
    return Parameters::parseInt(text);
  else
    return Parameters::parseDouble(text);
}

template <class T>
T clampLow(T x, T min) {
  if constexpr (std::is_floating_point_v<T>) {
    // NaN compares false with everything, so the comparison below would let it through.
    if (std::isnan(x)) return min;
  }
  return min > x ? min : x;
}

}  // namespace

template <class T>
void ParamRange<T>::onChange(const std::string&, const std::string&, std::string& value) {
  T x = parseNumber<T>(value);
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(x)) x = min;
  }
  if (min > x)
    x = min;
  else if (x > max)
    x = max;
  // The text is rewritten even when the number was in range: for int, " 007" becomes "7". With
  // bounds 1 and 10, "25" becomes "10" and "abc", parsed as 0, becomes "1".
  value = Parameters::toText(x);
}

template <class T>
void ParamLowerBound<T>::onChange(const std::string&, const std::string&, std::string& value) {
  value = Parameters::toText(clampLow(parseNumber<T>(value), min));
}

// The onChange bodies are defined only in this source file, so the two types the header permits
// are instantiated here for other files to link against.
template class ParamRange<int>;
template class ParamRange<double>;
template class ParamLowerBound<int>;
template class ParamLowerBound<double>;
