#include "net/EventQueue.h"

#include <algorithm>
#include <variant>

namespace kx {

namespace ce = client_event;

namespace {

template <class E>
bool is(const ce::Variant& v) {
  return std::holds_alternative<E>(v);
}

// The oldest event of the first kind in this order that is queued.
std::deque<ce::Variant>::iterator eviction_victim(std::deque<ce::Variant>& queue) {
  for (auto kind : {&is<ce::NewGameState>, &is<ce::Msg>, &is<ce::ForceReady>}) {
    auto it = std::find_if(queue.begin(), queue.end(), kind);
    if (it != queue.end()) return it;
  }
  // Nothing the connection queues itself; anything else but the three that
  // are kept.
  return std::find_if(queue.begin(), queue.end(), [](const ce::Variant& v) {
    return !is<ce::LoadWorld>(v) && !is<ce::ForceFullUpdate>(v) && !is<ce::Disconnect>(v);
  });
}

}  // namespace

bool queue_capped_event(std::deque<ce::Variant>& queue, ce::Variant&& event, std::size_t cap) {
  if (is<ce::Disconnect>(event) && std::any_of(queue.begin(), queue.end(), &is<ce::Disconnect>))
    return false;
  if (is<ce::LoadWorld>(event)) {
    // The states after a superseded load were sent on a map that is never
    // loaded now: kept, they would be taken for the map loaded before it.
    const auto first_load = std::find_if(queue.begin(), queue.end(), &is<ce::LoadWorld>);
    if (first_load != queue.end())
      queue.erase(std::remove_if(first_load, queue.end(), &is<ce::NewGameState>), queue.end());
    std::erase_if(queue, [](const ce::Variant& v) {
      return is<ce::LoadWorld>(v) || is<ce::ForceFullUpdate>(v);
    });
  } else if (is<ce::ForceFullUpdate>(event))
    std::erase_if(queue, &is<ce::ForceFullUpdate>);

  bool dropped = false;
  if (queue.size() >= cap) {
    const auto victim = eviction_victim(queue);
    if (victim != queue.end()) {
      queue.erase(victim);
      dropped = true;
    }
  }
  queue.push_back(std::move(event));
  return dropped;
}

}  // namespace kx
