#pragma once
// A multicast event whose handlers are called each on its own: one that throws is logged and the
// others still run. Used where a raise completes a state change that must not stop half-way
// (the handshake's success). Handlers are removed by the token Add returned; the raise calls the
// handlers subscribed when it began, in subscription order.

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/event.h"
#include "sdk/support/log/kel_log.h"

namespace KelvoGM {

template <class... Args>
class IsolatedEvent {
 public:
  using Handler = std::function<void(Args...)>;

  // Subscribes; keep the token to remove it.
  engine::EventToken Add(Handler handler) {
    auto next = std::make_shared<List>(list_ ? *list_ : List{});
    const engine::EventToken token = ++lastToken_;
    next->push_back({token, std::move(handler)});
    list_ = std::move(next);
    return token;
  }
  // Removes the subscription; false when there was none.
  bool Remove(engine::EventToken token) {
    if (!list_) return false;
    for (std::size_t i = 0; i < list_->size(); ++i) {
      if ((*list_)[i].token != token) continue;
      auto next = std::make_shared<List>(*list_);
      next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
      list_ = std::move(next);
      return true;
    }
    return false;
  }
  // Calls every handler subscribed now; a handler that throws is reported through `log`.
  void Raise(const KelvoLog::KelLog& log, Args... args) const {
    std::shared_ptr<const List> snapshot = list_;
    if (!snapshot) return;
    for (const Entry& e : *snapshot) {
      try {
        e.handler(args...);
      } catch (const std::exception& ex) {
        log.Error(std::string("A subscriber failed: ") + ex.what(), "Raise");
      } catch (...) {
        log.Error("A subscriber failed", "Raise");
      }
    }
  }
  std::size_t size() const { return list_ ? list_->size() : 0; }

 private:
  struct Entry {
    engine::EventToken token;
    Handler handler;
  };
  using List = std::vector<Entry>;
  std::shared_ptr<const List> list_;
  engine::EventToken lastToken_ = 0;
};

}  // namespace KelvoGM
