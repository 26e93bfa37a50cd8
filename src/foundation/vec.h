// Small fixed-size math vectors: positions, velocities, directions, colours.
//
// A vec is a plain value: N components stored contiguously (x, y, z, w), no
// padding, trivially copyable, so it can live inside byte-image records. The
// default constructor leaves the components uninitialised like a built-in
// number; write `vec3{}` for the zero vector.
//
// All arithmetic is done in the component type, left to right, so results are
// bit-identical to the same expressions written out by hand in float.
#pragma once

#include <cmath>
#include <cstddef>
#include <istream>
#include <limits>
#include <ostream>
#include <type_traits>

template <std::size_t N, typename T>
struct vec {
  static_assert(N >= 1, "a vector needs at least one component");
  using value_type = T;
  static constexpr std::size_t size() { return N; }

  T v[N];

  vec() = default;

  // One argument per component: vec<3, float>(1, 2, 3).
  template <typename... A>
  requires(sizeof...(A) == N && N > 1 && (std::is_convertible_v<A, T> && ...)) constexpr vec(A... a)
      : v{static_cast<T>(a)...} {}

  // A one-component vector from its single value (kept explicit so a number
  // never silently turns into a vector).
  template <typename A>
  requires(N == 1 && std::is_convertible_v<A, T>) explicit constexpr vec(A a)
      : v{static_cast<T>(a)} {}

  // Conversion between component types is always spelled out.
  template <typename U>
  requires(!std::is_same_v<U, T>) explicit constexpr vec(const vec<N, U>& o) {
    for (std::size_t i = 0; i < N; ++i) v[i] = static_cast<T>(o.v[i]);
  }

  constexpr T& operator[](std::size_t i) { return v[i]; }
  constexpr const T& operator[](std::size_t i) const { return v[i]; }

  constexpr T& x() { return v[0]; }
  constexpr const T& x() const { return v[0]; }
  constexpr T& y() requires(N >= 2) { return v[1]; }
  constexpr const T& y() const requires(N >= 2) { return v[1]; }
  constexpr T& z() requires(N >= 3) { return v[2]; }
  constexpr const T& z() const requires(N >= 3) { return v[2]; }
  constexpr T& w() requires(N >= 4) { return v[3]; }
  constexpr const T& w() const requires(N >= 4) { return v[3]; }

  constexpr T* data() { return v; }
  constexpr const T* data() const { return v; }
  constexpr T* begin() { return v; }
  constexpr T* end() { return v + N; }
  constexpr const T* begin() const { return v; }
  constexpr const T* end() const { return v + N; }

  constexpr vec& operator+=(const vec& o) {
    for (std::size_t i = 0; i < N; ++i) v[i] += o.v[i];
    return *this;
  }
  constexpr vec& operator-=(const vec& o) {
    for (std::size_t i = 0; i < N; ++i) v[i] -= o.v[i];
    return *this;
  }
  constexpr vec& operator*=(T s) {
    for (std::size_t i = 0; i < N; ++i) v[i] *= s;
    return *this;
  }
  constexpr vec& operator/=(T s) {
    for (std::size_t i = 0; i < N; ++i) v[i] /= s;
    return *this;
  }

  // Exact component-wise equality (NaN never equals anything).
  friend constexpr bool operator==(const vec& a, const vec& b) {
    for (std::size_t i = 0; i < N; ++i)
      if (!(a.v[i] == b.v[i])) return false;
    return true;
  }
};

using vec2 = vec<2, float>;
using vec3 = vec<3, float>;
using vec4 = vec<4, float>;

static_assert(sizeof(vec3) == 3 * sizeof(float));
static_assert(std::is_trivially_copyable_v<vec3>);
static_assert(std::is_standard_layout_v<vec3>);

template <std::size_t N, typename T>
constexpr vec<N, T> operator+(vec<N, T> a, const vec<N, T>& b) {
  return a += b;
}
template <std::size_t N, typename T>
constexpr vec<N, T> operator-(vec<N, T> a, const vec<N, T>& b) {
  return a -= b;
}
template <std::size_t N, typename T>
constexpr vec<N, T> operator-(vec<N, T> a) {
  for (std::size_t i = 0; i < N; ++i) a.v[i] = -a.v[i];
  return a;
}
template <std::size_t N, typename T>
constexpr vec<N, T> operator*(vec<N, T> a, std::type_identity_t<T> s) {
  return a *= s;
}
template <std::size_t N, typename T>
constexpr vec<N, T> operator*(std::type_identity_t<T> s, vec<N, T> a) {
  return a *= s;
}
template <std::size_t N, typename T>
constexpr vec<N, T> operator/(vec<N, T> a, std::type_identity_t<T> s) {
  return a /= s;
}

// Component-wise product (colour modulation, per-axis scaling).
template <std::size_t N, typename T>
constexpr vec<N, T> mul(vec<N, T> a, const vec<N, T>& b) {
  for (std::size_t i = 0; i < N; ++i) a.v[i] *= b.v[i];
  return a;
}

// Sum of products in component order: ((x*x' + y*y') + z*z') ...
template <std::size_t N, typename T>
constexpr T dot(const vec<N, T>& a, const vec<N, T>& b) {
  T s = a.v[0] * b.v[0];
  for (std::size_t i = 1; i < N; ++i) s += a.v[i] * b.v[i];
  return s;
}

template <typename T>
constexpr vec<3, T> cross(const vec<3, T>& a, const vec<3, T>& b) {
  return vec<3, T>(a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2],
                   a.v[0] * b.v[1] - a.v[1] * b.v[0]);
}

template <std::size_t N, typename T>
constexpr T length2(const vec<N, T>& a) {
  return dot(a, a);
}

// sqrt((x² + y²) + z²): one square root of the squares summed in order.
template <std::size_t N, typename T>
T length(const vec<N, T>& a) {
  return std::sqrt(length2(a));
}

// Scale by 1/length. An infinite length gives the zero vector; the zero
// vector itself is not special-cased and yields NaN components, which the
// game rules rely on being the plain arithmetic result.
template <std::size_t N, typename T>
vec<N, T> normalize(const vec<N, T>& a) {
  const T s = T(1) / length(a);
  vec<N, T> r;
  for (std::size_t i = 0; i < N; ++i) r.v[i] = (s == T(0)) ? T(0) : a.v[i] * s;
  return r;
}

// No component is NaN or infinite: values from the network or a file are
// checked with this before they reach a library that has no use for them.
template <std::size_t N, typename T>
bool finite(const vec<N, T>& a) {
  for (std::size_t i = 0; i < N; ++i)
    if (!std::isfinite(a.v[i])) return false;
  return true;
}

// Components in the stream's current format, single spaces between them.
template <std::size_t N, typename T>
std::ostream& operator<<(std::ostream& os, const vec<N, T>& a) {
  os << a.v[0];
  for (std::size_t i = 1; i < N; ++i) os << ' ' << a.v[i];
  return os;
}

// Reads N whitespace-separated numbers; on failure the stream's fail bit is
// set and the vector is left unchanged.
template <std::size_t N, typename T>
std::istream& operator>>(std::istream& is, vec<N, T>& a) {
  vec<N, T> r;
  for (std::size_t i = 0; i < N; ++i) is >> r.v[i];
  if (is) a = r;
  return is;
}

inline constexpr vec2 vec2_null(0, 0);

inline constexpr vec3 vec3_null(0, 0, 0);
inline constexpr vec3 vec3_one(1, 1, 1);
inline constexpr vec3 vec3_x(1, 0, 0);
inline constexpr vec3 vec3_y(0, 1, 0);
inline constexpr vec3 vec3_z(0, 0, 1);
inline constexpr vec3 vec3_neg_x(-1, 0, 0);
inline constexpr vec3 vec3_neg_y(0, -1, 0);
inline constexpr vec3 vec3_neg_z(0, 0, -1);
// The finite extremes, not infinities: bounding boxes start from these and
// stay finite.
inline constexpr vec3 vec3_min(std::numeric_limits<float>::lowest(),
                               std::numeric_limits<float>::lowest(),
                               std::numeric_limits<float>::lowest());
inline constexpr vec3 vec3_max(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::max());

inline constexpr vec4 vec4_null(0, 0, 0, 0);
inline constexpr vec4 vec4_one(1, 1, 1, 1);
inline constexpr vec4 vec4_x(1, 0, 0, 0);
inline constexpr vec4 vec4_y(0, 1, 0, 0);
inline constexpr vec4 vec4_z(0, 0, 1, 0);
inline constexpr vec4 vec4_w(0, 0, 0, 1);
inline constexpr vec4 vec4_neg_x(-1, 0, 0, 0);
inline constexpr vec4 vec4_neg_y(0, -1, 0, 0);
inline constexpr vec4 vec4_neg_z(0, 0, -1, 0);
inline constexpr vec4 vec4_neg_w(0, 0, 0, -1);
