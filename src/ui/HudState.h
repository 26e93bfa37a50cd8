// Scoped GL state of one HUD pass. Every pass draws over the finished 3-D
// scene, so it turns the depth test and lighting off itself and leaves the
// attribute and matrix stacks exactly as it found them, also when a label's
// fonts fail to load and the pass leaves by an exception.
#pragma once

#include <GL/gl.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace kx {

using Viewport = std::array<int, 4>;  // x, y, width, height

Viewport current_viewport();

// What a pass asked its labels to show, in order: the variable each label
// was built from, and its text. Tests read it; the client keeps none.
using LabelLog = std::vector<std::pair<std::string, std::string>>;

// Saves the given attribute groups together with the enable bits, then
// disables the depth test and lighting; restores all of it when it ends.
class HudAttribs {
 public:
  explicit HudAttribs(GLbitfield mask);
  ~HudAttribs();
  HudAttribs(const HudAttribs&) = delete;
  HudAttribs& operator=(const HudAttribs&) = delete;
};

// Both matrices pushed, the model-view one loaded with identity and the
// projection an orthographic one over the viewport in window pixels (y up);
// both popped, with model-view left current, when it ends.
class PixelProjection {
 public:
  explicit PixelProjection(const Viewport& vp);
  ~PixelProjection();
  PixelProjection(const PixelProjection&) = delete;
  PixelProjection& operator=(const PixelProjection&) = delete;
};

}  // namespace kx
