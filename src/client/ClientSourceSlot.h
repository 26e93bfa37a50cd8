// The slot that holds the one active source of game states of the
// application: empty, the live connection or a playing demo.
#pragma once

#include <memory>
#include <utility>

namespace kx {

// Holds at most one source: empty, a live connection or a playback.
//
// The held source lives behind an owning pointer, with typed pointers to the
// same object kept beside it, so that the slot (and every class that holds
// one) can be declared while Live and Play are only declared; each emplace
// needs its type complete only where it is called.
//
// Putting a source in destroys the previous one first: a connection must
// have said goodbye and stopped its threads before another starts, and a
// playback must have closed its file. A throwing constructor leaves the slot
// empty and the exception passes on.
template <class Iface, class Live, class Play>
class ClientSourceSlot {
 public:
  enum Index { EMPTY = 0, LIVE = 1, PLAYBACK = 2 };

  ClientSourceSlot() = default;
  ClientSourceSlot(const ClientSourceSlot&) = delete;
  ClientSourceSlot& operator=(const ClientSourceSlot&) = delete;
  ~ClientSourceSlot() { clear(); }

  template <class... A>
  Live& emplace_live(A&&... args) {
    clear();
    auto p = std::make_unique<Live>(std::forward<A>(args)...);
    Live& ref = *p;
    m_live = p.get();
    m_source = std::move(p);
    return ref;
  }

  template <class... A>
  Play& emplace_playback(A&&... args) {
    clear();
    auto p = std::make_unique<Play>(std::forward<A>(args)...);
    Play& ref = *p;
    m_play = p.get();
    m_source = std::move(p);
    return ref;
  }

  // Destroys the held source. The typed pointers are dropped first so that
  // nothing the source's destructor calls back into sees a half-dead source.
  void clear() {
    m_live = nullptr;
    m_play = nullptr;
    m_source.reset();
  }

  Index index() const { return m_live ? LIVE : m_play ? PLAYBACK : EMPTY; }
  bool empty() const { return !m_source; }

  // The held source through its interface, or null.
  Iface* active() const { return m_source.get(); }
  Live* live() const { return m_live; }
  Play* playback() const { return m_play; }

 private:
  std::unique_ptr<Iface> m_source;
  Live* m_live = nullptr;
  Play* m_play = nullptr;
};

}  // namespace kx
