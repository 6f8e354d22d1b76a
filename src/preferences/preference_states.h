#pragma once
// The managed states of the three preferences: each a shared handle to one record behind one
// lock. The setup hook registers them once; the commands read and change the record's fields,
// and the reminder scheduler keeps a second handle to the reminder record. Any thread.
#include <memory>
#include <mutex>

#include "preferences/preference_records.h"

namespace zizo {

template <class Record>
struct Guarded {
  explicit Guarded(Record initial) : value(std::move(initial)) {}
  std::mutex mutex;
  Record value;

  Record copy() {
    std::lock_guard lock(mutex);
    return value;
  }
};

struct ReminderState {
  std::shared_ptr<Guarded<ReminderSettings>> record;
};

struct AutostartState {
  std::shared_ptr<Guarded<AutostartSettings>> record;
};

struct DockState {
  std::shared_ptr<Guarded<DockSettings>> record;
};

}  // namespace zizo
