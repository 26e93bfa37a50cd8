// The plane of a polygon, from its first three corners.
#pragma once

#include <cmath>
#include <optional>

#include "foundation/vec.h"

namespace kx {

// The unit normal (p1 - p0) × (p2 - p0), counter-clockwise corners facing
// it; nothing when the corners make no plane: they coincide or lie on one
// line, or the cross product's length or the normal is not a finite number.
inline std::optional<vec3> plane_normal(const vec3& p0, const vec3& p1, const vec3& p2) {
  const vec3 e1 = p1 - p0;
  const vec3 e2 = p2 - p0;
  const vec3 c(e1[1] * e2[2] - e2[1] * e1[2], e1[2] * e2[0] - e1[0] * e2[2],
               e1[0] * e2[1] - e1[1] * e2[0]);
  if (c == vec3(0, 0, 0)) return std::nullopt;
  const float len = length(c);
  if (!(len > 0 && std::isfinite(len))) return std::nullopt;
  const vec3 n = c * (1.0f / len);
  if (!(std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2]))) return std::nullopt;
  return n;
}

}  // namespace kx
