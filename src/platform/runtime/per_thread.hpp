// State that every cooperative thread keeps for itself (record buffers, the
// drivers' current records, the error state): one object per thread, the
// main stack counted as one more thread, made on first use there and
// destroyed when the thread ends. An object never moves while its thread
// lives, so pointers into it (bindings, entries) stay good.
#pragma once

#include <functional>
#include <map>
#include <memory>

namespace qv::rt {

// The running thread's id, 0 on the main stack. Ids are never used twice.
int currentThreadId();

// Told by the runtime when a thread has ended, on that thread's own stack.
class ThreadEndWatcher {
public:
    ThreadEndWatcher(const ThreadEndWatcher&) = delete;
    ThreadEndWatcher& operator=(const ThreadEndWatcher&) = delete;
    virtual void threadEnded(int id) = 0;

protected:
    ThreadEndWatcher();
    ~ThreadEndWatcher();
};

template <typename T> class PerThread final : private ThreadEndWatcher {
public:
    using Make = std::function<std::unique_ptr<T>()>;
    explicit PerThread(Make make = [] { return std::make_unique<T>(); })
        : make_(std::move(make)) {}

    // The calling thread's object.
    T& get() {
        int id = currentThreadId();
        if (last_ && lastId_ == id) return *last_;
        std::unique_ptr<T>& slot = items_[id];
        if (!slot) slot = make_();
        lastId_ = id;
        last_ = slot.get();
        return *slot;
    }
    // Every thread's object goes; each is made again on its next use.
    void clear() {
        auto gone = std::move(items_);
        items_.clear();
        last_ = nullptr;
    }
    std::size_t size() const { return items_.size(); }

private:
    void threadEnded(int id) override {
        auto it = items_.find(id);
        if (it == items_.end()) return;
        std::unique_ptr<T> gone = std::move(it->second); // destroyed after the map is consistent
        items_.erase(it);
        if (lastId_ == id) last_ = nullptr;
    }

    Make make_;
    std::map<int, std::unique_ptr<T>> items_;
    int lastId_ = 0;
    T* last_ = nullptr;
};

} // namespace qv::rt
