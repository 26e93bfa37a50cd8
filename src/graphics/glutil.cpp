/*
 * Draws spheres through one GLU quadric, created on first use and kept for later calls, and tori
 * as one quad strip per ring step. The filled and wire forms share their geometry: spheres change
 * the quadric's draw style, tori the polygon mode. Everything is issued in immediate mode, so a GL
 * context must be current.
 */
#include "graphics/glutil.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double kPi = 3.14159265358979323846;

GLUquadricObj* quadObj = nullptr;

void sphere(double radius, int slices, int stacks, GLenum style) {
  if (!quadObj) {
    quadObj = gluNewQuadric();
    if (!quadObj) {
      std::fputs("out of memory.", stderr);
      std::exit(0);
    }
  }
  gluQuadricDrawStyle(quadObj, style);  // the quadric is shared: set every time
  gluQuadricNormals(quadObj, GLU_SMOOTH);
  gluSphere(quadObj, radius, slices, stacks);
}

// r: tube radius; R: distance of the tube's centre from the z axis.
void doughnut(float r, float R, int nsides, int rings) {
  const float ringDelta = static_cast<float>(2.0 * kPi / rings);
  const float sideDelta = static_cast<float>(2.0 * kPi / nsides);
  float theta = 0, cosTheta = 1, sinTheta = 0;
  for (int i = rings - 1; i >= 0; --i) {
    const float theta1 = theta + ringDelta;
    const float cosTheta1 = std::cos(theta1), sinTheta1 = std::sin(theta1);
    glBegin(GL_QUAD_STRIP);
    // phi advances before it is used, and nsides + 1 steps close the tube: with nsides 4 the
    // angles are 90, 180, 270, 360 and 450 degrees, the last pair landing on the first.
    float phi = 0;
    for (int j = nsides; j >= 0; --j) {
      phi += sideDelta;
      const float cosPhi = std::cos(phi), sinPhi = std::sin(phi);
      const float dist = R + r * cosPhi;
      glNormal3f(cosTheta1 * cosPhi, -sinTheta1 * cosPhi, sinPhi);
      glVertex3f(cosTheta1 * dist, -sinTheta1 * dist, r * sinPhi);
      glNormal3f(cosTheta * cosPhi, -sinTheta * cosPhi, sinPhi);
      glVertex3f(cosTheta * dist, -sinTheta * dist, r * sinPhi);
    }
    glEnd();
    theta = theta1;
    cosTheta = cosTheta1;
    sinTheta = sinTheta1;
  }
}

}  // namespace

void DrawSolidSphere(double radius, int slices, int stacks) {
  sphere(radius, slices, stacks, GLU_FILL);
}

void DrawWireSphere(double radius, int slices, int stacks) {
  sphere(radius, slices, stacks, GLU_LINE);
}

void DrawSolidTorus(double innerRadius, double outerRadius, int nsides, int rings) {
  doughnut(static_cast<float>(innerRadius), static_cast<float>(outerRadius), nsides, rings);
}

void DrawWireTorus(double innerRadius, double outerRadius, int nsides, int rings) {
  // Polygon mode is global GL state; without the push and pop, line mode would carry over into
  // later drawing.
  glPushAttrib(GL_POLYGON_BIT);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  doughnut(static_cast<float>(innerRadius), static_cast<float>(outerRadius), nsides, rings);
  glPopAttrib();
}
