// Drawing of the loaded map: one immediate-mode polygon per visible surface,
// textures loaded the first time their surface is drawn.
#include <GL/gl.h>

#include <iostream>

#include "graphics/TextureManager.h"
#include "world/world.h"

namespace kx {

namespace {

// Binds or loads the surface's texture; false when the surface is drawn
// without one.
void apply_texture(ITextureManager* textures, World::Surface& s) {
  if (textures->hastex(s.texname)) {
    try {
      textures->loadtex(s.texname);
      glEnable(GL_TEXTURE_2D);
    } catch (const ITextureManager::Error& e) {
      std::cerr << "Couldn't load texture '" << s.texname << "':" << e.what() << std::endl;
    }
    return;
  }
  // A name whose load already failed on this surface is not tried again
  // (and not reported again) until the surface is given another name.
  if (s.texname.empty() || s.texname == s.texfailed) {
    glDisable(GL_TEXTURE_2D);
    return;
  }
  try {
    textures->addtex(s.texname, s.texname, false);
    glEnable(GL_TEXTURE_2D);
  } catch (const ITextureManager::Error& e) {
    std::cerr << "couldn't load texture '" << s.texname << "':" << e.what() << std::endl;
    // The name itself stays: it belongs to the map, which is written with
    // it, and it loads on a machine that has the file.
    s.texfailed = s.texname;
    glDisable(GL_TEXTURE_2D);
  }
}

}  // namespace

void World::render(ITextureManager* textures, const vec3& /*eye*/, bool notex, bool nolight) {
  glShadeModel(GL_SMOOTH);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  for (std::size_t i = 0; i < surfs.size(); ++i) {
    Surface& s = surfs[i];
    if (s.drawn != 1) continue;
    if (s.usecolour) {
      glColor3fv(s.colour.data());
      if (notex) glDisable(GL_TEXTURE_2D);
    } else if (notex) {
      // A map whose colour list is shorter than its polygons draws the rest white.
      static const vec3 white(1, 1, 1);
      glColor3fv(i < editcolours.size() ? editcolours[i].data() : white.data());
      glDisable(GL_TEXTURE_2D);
    } else {
      glColor4f(1, 1, 1, 1);
    }
    if (!notex) apply_texture(textures, s);

    const bool vertex_colours = !(notex || nolight) && !s.usecolour;
    glBegin(GL_POLYGON);
    glNormal3fv(s.normal.data());
    for (const Vertex& v : s.verts) {
      if (vertex_colours) glColor4fv(v.rgba.data());
      glTexCoord2fv(v.st.data());
      glVertex3fv(v.pos.data());
    }
    glEnd();
  }
  glDisable(GL_TEXTURE_2D);
}

}  // namespace kx
