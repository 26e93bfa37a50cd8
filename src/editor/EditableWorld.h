// The loaded map together with the editor that works on it, and the "edit"
// command language. Every map load builds a fresh one; it is never copied
// or moved, because the adapter and the editor refer to its members.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/EditorClient.h"
#include "editor/IEditor.h"
#include "foundation/console.h"
#include "foundation/vec.h"
#include "world/world.h"

namespace kx {

// Orders records by the squared distance of their pos from one point, so
// that std::min_element yields the nearest, the first of equals.
template <class Record>
struct Closer {
  vec3 from;
  bool operator()(const Record& a, const Record& b) const {
    return length2(a.pos - from) < length2(b.pos - from);
  }
};

class EditableWorld {
 public:
  using VecGetter = std::function<vec3()>;
  // Builds the editor over the adapter; tests hand in their own.
  using EditorFactory = std::function<std::unique_ptr<IEditor>(IEditorClient&)>;

  EditableWorld(Console& console, VecGetter eye, VecGetter dir, World&& map);
  EditableWorld(Console& console, VecGetter eye, VecGetter dir, World&& map,
                const EditorFactory& make_editor);

  EditableWorld(const EditableWorld&) = delete;
  EditableWorld& operator=(const EditableWorld&) = delete;

  // The editor. Each of its operations rebuilds the map's grid once at its
  // end, however many corners it changed.
  IEditor& editor() { return m_batched; }
  EditorClient& client() { return m_client; }

  // args[0] is the command's own name, args[1] the verb; down is false on a
  // bound key's release.
  void execute_edit_command(const std::vector<std::string>& args, bool down);

  World m_world;

 private:
  // Forwards every call to the editor with the grid rebuild held until the
  // call returns.
  class Batched : public IEditor {
   public:
    explicit Batched(EditableWorld& owner) : m_owner(owner) {}
    void button(unsigned short button, bool down) override;
    void message(unsigned short id, int i, float f, const char* s, const void* p) override;
    void viewupdate() override;
    void render() override;
    bool is_hidden(unsigned poly) const override;
    bool is_forcecolor(unsigned poly) const override;
    void getcolor(unsigned poly, vec3& colour) const override;

   private:
    template <class F>
    void held(F&& f);
    EditableWorld& m_owner;
  };

  void print(const std::string& line);
  void list();
  // The record nearest to the eye as map text; nothing when there is none.
  template <class Record>
  void print_nearest(const std::vector<Record>& records);

  ConstreamFactory m_constream;
  EditorClient m_client;
  std::unique_ptr<IEditor> m_editor;
  Batched m_batched{*this};
  VecGetter m_eye;
  VecGetter m_dir;
};

// A texture name the map reader reads back unchanged: no comment sign, no
// tag opener, no white space.
bool texture_name_storable(const std::string& name);

}  // namespace kx
