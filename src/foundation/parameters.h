#pragma once
// Named string values in name order, each with an optional change hook.
// Used for the console variables and for the key/value blocks carried by
// network messages (see read/write below).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>

class Parameters {
 public:
  // Change hook of one variable. The store never owns a trigger: whoever
  // registers a variable keeps its trigger alive as long as the store.
  // The destructor is protected so a trigger is never deleted through this
  // interface.
  class Trigger {
   public:
    // value is the newly stored text; the trigger may rewrite it.
    virtual void onChange(const std::string& name, const std::string& oldValue,
                          std::string& value) = 0;

   protected:
    Trigger() = default;
    Trigger(const Trigger&) = default;
    Trigger& operator=(const Trigger&) = default;
    ~Trigger() = default;
  };

  class Exception : public std::runtime_error {
   public:
    explicit Exception(const std::string& msg) : std::runtime_error(msg) {}
  };

  struct Entry {
    std::string value;
    Trigger* trigger = nullptr;
  };
  using Map = std::map<std::string, Entry>;
  using const_iterator = Map::const_iterator;

  // The stored value, or a shared empty string when the name is absent.
  // Never inserts.
  const std::string& operator[](const std::string& name) const;

  bool has(const std::string& name) const { return m_entries.count(name) != 0; }
  std::size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  const_iterator begin() const { return m_entries.begin(); }
  const_iterator end() const { return m_entries.end(); }
  // First entry whose name is not less than name.
  const_iterator lower_bound(const std::string& name) const { return m_entries.lower_bound(name); }

  // Typed write: formats the value as a default-state output stream would
  // (bool as 1/0, double with six significant digits, vectors as "x y z").
  // A new name is created without a trigger; an existing one runs its
  // trigger, which sees the old and the new text and may rewrite the new.
  template <class T>
  void set(const std::string& name, const T& value) {
    setText(name, toText(value));
  }

  // Registers a variable: throws Exception when the name exists already,
  // otherwise attaches the trigger and sets the default, so the trigger
  // runs once with an empty old value.
  template <class T>
  void init(const std::string& name, const T& defaultValue, Trigger* trigger) {
    initText(name, toText(defaultValue), trigger);
  }

  template <class T>
  T get(const std::string& name) const;
  template <class T>
  static T eval(const std::string& text);

  void getKeys(std::insert_iterator<std::set<std::string>> out) const;

  // Sets every entry of other here (triggers of existing names run).
  void mergeWith(const Parameters& other);

  // Wire form: a 32-bit little-endian entry count, then per entry the name
  // length and the value length (32-bit little-endian each) followed by the
  // name and value bytes; entries in name order, no padding.
  std::size_t size_to_write() const;
  // dest must have room for size_to_write() bytes. Throws Exception when a
  // name or value is too long for a 32-bit length.
  void write(unsigned char* dest) const;
  // Parses a block and applies each entry in block order with set(): the
  // block is MERGED into this store, existing names get the new value and
  // their triggers run, names absent from the block keep their values.
  // Entries before a malformed one stay applied. A block received from a
  // peer must therefore be read into a fresh, empty store only, never into
  // the console's variables or any store with triggers. Throws Exception on
  // a truncated block or on bytes left after the last entry.
  void read(const unsigned char* data, std::size_t size);

  // Text forms of the typed writes, shared with the range triggers.
  static std::string toText(const std::string& v) { return v; }
  static std::string toText(const char* v) { return v; }
  static std::string toText(bool v) { return v ? "1" : "0"; }
  static std::string toText(int v) { return std::to_string(v); }
  static std::string toText(long long v) { return std::to_string(v); }
  static std::string toText(double v);
  template <class T>
  static std::string toText(const T& v) {
    if constexpr (std::is_array_v<T>) {
      return std::string(v);
    } else {
      std::ostringstream os;
      os << v;
      return os.str();
    }
  }

  // Clamped number parsing: like atoi/atof, but a decimal integer outside
  // the range of int saturates to its nearest end instead of wrapping.
  static int parseInt(const std::string& text);
  static double parseDouble(const std::string& text);

 private:
  void setText(const std::string& name, std::string text);
  void initText(const std::string& name, std::string text, Trigger* trigger);

  Map m_entries;
};

template <>
bool Parameters::eval<bool>(const std::string& text);
template <>
bool Parameters::get<bool>(const std::string& name) const;

// Clamps the new value into [min, max]. Integers saturate to the range of int
// before clamping; a value that is not a number (NaN) becomes min.
template <class T>
class ParamRange : public Parameters::Trigger {
 public:
  static_assert(std::is_same_v<T, int> || std::is_same_v<T, double>);
  ParamRange(T min_, T max_) : min(min_), max(max_) {}
  void onChange(const std::string& name, const std::string& oldValue, std::string& value) override;

  T min;
  T max;
};

// Raises the new value to at least min (NaN becomes min).
template <class T>
class ParamLowerBound : public Parameters::Trigger {
 public:
  static_assert(std::is_same_v<T, int> || std::is_same_v<T, double>);
  explicit ParamLowerBound(T min_) : min(min_) {}
  void onChange(const std::string& name, const std::string& oldValue, std::string& value) override;

  T min;
};

class LambdaTrigger : public Parameters::Trigger {
 public:
  using Function = std::function<void(const std::string&, const std::string&, std::string&)>;
  explicit LambdaTrigger(Function f) : m_function(std::move(f)) {}
  void onChange(const std::string& name, const std::string& oldValue, std::string& value) override {
    if (m_function) m_function(name, oldValue, value);
  }

 private:
  Function m_function;
};

// Runs first, then second; the second sees the value as the first left it.
class ComposeTriggers : public Parameters::Trigger {
 public:
  ComposeTriggers(Parameters::Trigger* first, Parameters::Trigger* second)
      : m_first(first), m_second(second) {}
  void onChange(const std::string& name, const std::string& oldValue, std::string& value) override {
    if (m_first) m_first->onChange(name, oldValue, value);
    if (m_second) m_second->onChange(name, oldValue, value);
  }

 private:
  Parameters::Trigger* m_first;
  Parameters::Trigger* m_second;
};
