#pragma once
// Values the application holds for the whole run, looked up by type. The first registration of a
// type wins; a second one is dropped. All calls are safe from any thread.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace host {

class StateRegistry {
 public:
  // Registers `value` under its type; answers false (and drops it) when the type is taken.
  template <class T>
  bool manage(T value) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = states_.try_emplace(std::type_index(typeid(T)), nullptr);
    if (inserted) it->second = std::make_shared<T>(std::move(value));
    return inserted;
  }

  // Registers a value made in place (for types that cannot move, such as a value with a lock).
  template <class T, class... Args>
  bool emplace(Args&&... args) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = states_.try_emplace(std::type_index(typeid(T)), nullptr);
    if (inserted) it->second = std::make_shared<T>(std::forward<Args>(args)...);
    return inserted;
  }

  // The registered value, or null. The value lives as long as the registry (the whole run).
  template <class T>
  T* try_get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace host
