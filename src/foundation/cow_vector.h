// A std::vector whose copies share their elements until one of them is
// changed: copying a world every frame then costs a few reference counts
// instead of the whole polygon list and grid.
//
// Every copy is still its own value: any non-const access (operator[],
// begin, back, data, push_back, erase, ...) first gives this object elements
// of its own when others share them, so a change through it never shows in
// another copy. As with any copy-on-write container, a reference, pointer or
// iterator obtained through non-const access may be written through only
// until the container is copied next; take it again after a copy. Nor is
// one taken before a copy, through const or non-const access, to be used
// after it, not even to read: it points into elements that the copy now
// shares, and once this object gets elements of its own they are the copy's
// alone, changed or freed with it, on whatever thread holds it.
//
// Threads: const access from several threads at once is safe, as for
// std::vector. Every non-const call counts as a write (even a read through
// the non-const operator[]), as does destroying or assigning a copy; copies
// held by different threads are independent objects. The count of holders
// is what makes them so: an object changes shared elements in place only
// when it reads that it is their last holder, and that read (acquire) comes
// after every other holder's letting go (release), on whatever thread that
// holder dropped them or took elements of its own. So the in-place change
// comes after all their reads.
#pragma once

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace kx {

template <typename T>
class CowVector {
 public:
  using Vector = std::vector<T>;
  using value_type = T;
  using size_type = typename Vector::size_type;
  using difference_type = typename Vector::difference_type;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = typename Vector::iterator;
  using const_iterator = typename Vector::const_iterator;
  using reverse_iterator = typename Vector::reverse_iterator;
  using const_reverse_iterator = typename Vector::const_reverse_iterator;

  CowVector() = default;
  CowVector(const CowVector& other) noexcept : m_p(other.m_p) {
    // Relaxed: a new holder orders nothing; what the elements hold reached
    // this thread along with `other` itself.
    if (m_p) m_p->holders.fetch_add(1, std::memory_order_relaxed);
  }
  CowVector(CowVector&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  CowVector& operator=(const CowVector& other) noexcept {
    CowVector(other).swap(*this);
    return *this;
  }
  CowVector& operator=(CowVector&& other) noexcept {
    CowVector(std::move(other)).swap(*this);
    return *this;
  }
  ~CowVector() { release(); }

  explicit CowVector(size_type n, const T& value = T()) : m_p(make(Vector(n, value))) {}
  CowVector(std::initializer_list<T> il) : m_p(make(Vector(il))) {}
  template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
  CowVector(It first, It last) : m_p(make(Vector(first, last))) {}
  CowVector(const Vector& v) : m_p(make(Vector(v))) {}
  CowVector(Vector&& v) : m_p(make(std::move(v))) {}

  CowVector& operator=(std::initializer_list<T> il) {
    hold(make(Vector(il)));
    return *this;
  }
  CowVector& operator=(const Vector& v) {
    hold(make(Vector(v)));
    return *this;
  }
  CowVector& operator=(Vector&& v) {
    hold(make(std::move(v)));
    return *this;
  }

  // The elements as a plain vector, read-only.
  const Vector& vec() const { return m_p ? m_p->v : empty_vector(); }
  operator const Vector&() const { return vec(); }

  // True while another copy shares the elements.
  bool is_shared() const { return m_p && m_p->holders.load(std::memory_order_acquire) > 1; }

  // Read access: never copies.
  size_type size() const noexcept { return m_p ? m_p->v.size() : 0; }
  bool empty() const noexcept { return size() == 0; }
  size_type capacity() const noexcept { return m_p ? m_p->v.capacity() : 0; }
  size_type max_size() const noexcept { return vec().max_size(); }
  const T& operator[](size_type i) const { return m_p->v[i]; }
  const T& at(size_type i) const { return vec().at(i); }
  const T& front() const { return m_p->v.front(); }
  const T& back() const { return m_p->v.back(); }
  const T* data() const noexcept { return vec().data(); }
  const_iterator begin() const noexcept { return vec().begin(); }
  const_iterator end() const noexcept { return vec().end(); }
  const_iterator cbegin() const noexcept { return vec().cbegin(); }
  const_iterator cend() const noexcept { return vec().cend(); }
  const_reverse_iterator rbegin() const noexcept { return vec().rbegin(); }
  const_reverse_iterator rend() const noexcept { return vec().rend(); }
  const_reverse_iterator crbegin() const noexcept { return vec().crbegin(); }
  const_reverse_iterator crend() const noexcept { return vec().crend(); }

  // Write access: elements of this object's own first.
  T& operator[](size_type i) { return own()[i]; }
  T& at(size_type i) { return own().at(i); }
  T& front() { return own().front(); }
  T& back() { return own().back(); }
  T* data() { return own().data(); }
  iterator begin() { return own().begin(); }
  iterator end() { return own().end(); }
  reverse_iterator rbegin() { return own().rbegin(); }
  reverse_iterator rend() { return own().rend(); }

  void push_back(const T& v) { own().push_back(v); }
  void push_back(T&& v) { own().push_back(std::move(v)); }
  template <typename... A>
  T& emplace_back(A&&... a) {
    return own().emplace_back(std::forward<A>(a)...);
  }
  void pop_back() { own().pop_back(); }

  // Positions may come from before this object got its own elements (from
  // the const begin, say): they are carried over by their offset.
  iterator insert(const_iterator pos, const T& v) {
    const difference_type at = offset(pos);
    Vector& o = own();
    return o.insert(o.cbegin() + at, v);
  }
  iterator insert(const_iterator pos, T&& v) {
    const difference_type at = offset(pos);
    Vector& o = own();
    return o.insert(o.cbegin() + at, std::move(v));
  }
  iterator insert(const_iterator pos, size_type n, const T& v) {
    const difference_type at = offset(pos);
    Vector& o = own();
    return o.insert(o.cbegin() + at, n, v);
  }
  template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
  iterator insert(const_iterator pos, It first, It last) {
    const difference_type at = offset(pos);
    // The source may be these very elements: take them before changing.
    Vector src(first, last);
    Vector& o = own();
    return o.insert(o.cbegin() + at, std::make_move_iterator(src.begin()),
                    std::make_move_iterator(src.end()));
  }
  iterator insert(const_iterator pos, std::initializer_list<T> il) {
    const difference_type at = offset(pos);
    Vector& o = own();
    return o.insert(o.cbegin() + at, il);
  }
  template <typename... A>
  iterator emplace(const_iterator pos, A&&... a) {
    const difference_type at = offset(pos);
    Vector& o = own();
    return o.emplace(o.cbegin() + at, std::forward<A>(a)...);
  }
  iterator erase(const_iterator pos) {
    const difference_type at = offset(pos);
    Vector& o = own();
    return o.erase(o.cbegin() + at);
  }
  iterator erase(const_iterator first, const_iterator last) {
    const difference_type a = offset(first), b = offset(last);
    Vector& o = own();
    return o.erase(o.cbegin() + a, o.cbegin() + b);
  }

  // Replacing everything needs no copy of the shared elements.
  void clear() noexcept {
    if (is_shared()) {
      release();
    } else if (m_p) {
      m_p->v.clear();
    }
  }
  void assign(size_type n, const T& v) { replace_or(Vector(n, v)); }
  template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
  void assign(It first, It last) {
    replace_or(Vector(first, last));
  }
  void assign(std::initializer_list<T> il) { replace_or(Vector(il)); }

  void resize(size_type n) { own().resize(n); }
  void resize(size_type n, const T& v) { own().resize(n, v); }
  void reserve(size_type n) { own().reserve(n); }
  void shrink_to_fit() { own().shrink_to_fit(); }
  void swap(CowVector& other) noexcept { std::swap(m_p, other.m_p); }
  friend void swap(CowVector& a, CowVector& b) noexcept { a.swap(b); }

  friend bool operator==(const CowVector& a, const CowVector& b) {
    return a.m_p == b.m_p || a.vec() == b.vec();
  }
  friend bool operator==(const CowVector& a, const Vector& b) { return a.vec() == b; }

 private:
  // The elements and the number of CowVector objects holding them.
  struct Shared {
    template <typename... A>
    explicit Shared(A&&... a) : v(std::forward<A>(a)...) {}
    std::atomic<std::size_t> holders{1};
    Vector v;
  };

  static Shared* make(Vector&& v) { return new Shared(std::move(v)); }
  static const Vector& empty_vector() {
    static const Vector none;
    return none;
  }

  Vector& own() {
    if (!m_p) {
      m_p = new Shared();
    } else if (is_shared()) {
      hold(new Shared(m_p->v));
    }
    return m_p->v;
  }

  // Lets go of the elements; the last holder frees them. Release, so that
  // this holder's reads come before a change in place by the holder that
  // reads itself the last one; acquire, so that the last one's freeing
  // comes after every other holder's reads.
  void release() noexcept {
    if (m_p && m_p->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete m_p;
    m_p = nullptr;
  }

  // Takes `p` (made by this thread, not yet held by anyone) in place of the
  // elements held until now.
  void hold(Shared* p) noexcept {
    release();
    m_p = p;
  }

  difference_type offset(const_iterator pos) const { return pos - vec().cbegin(); }

  void replace_or(Vector&& v) {
    if (is_shared() || !m_p) {
      hold(make(std::move(v)));
    } else {
      m_p->v = std::move(v);
    }
  }

  Shared* m_p = nullptr;  // null: no elements
};

}  // namespace kx
