#pragma once
// Handles that carry a generation. A table slot gets a new generation each
// time it is freed, so a handle kept past the end of what it named (a press
// queued before a scene change, say) finds nothing instead of whatever
// reused its slot.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace runtime {

struct Handle {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;  // 0: names nothing
    bool operator==(const Handle&) const = default;
};

template <class T>
class HandleTable {
public:
    Handle add(T& item) {
        std::uint32_t index;
        if (free_.empty()) {
            index = static_cast<std::uint32_t>(slots_.size());
            slots_.push_back(Slot{});
        } else {
            index = free_.back();
            free_.pop_back();
        }
        slots_[index].item = &item;
        ++live_;
        return Handle{index, slots_[index].generation};
    }
    void remove(Handle handle) {
        if (!find(handle)) return;
        Slot& slot = slots_[handle.index];
        slot.item = nullptr;
        // Skips 0 on wrapping, so that no slot's handle ever names nothing.
        slot.generation = slot.generation == UINT32_MAX ? 1 : slot.generation + 1;
        free_.push_back(handle.index);
        --live_;
    }
    // Null when the handle is stale or empty.
    T* find(Handle handle) const {
        if (handle.generation == 0 || handle.index >= slots_.size()) return nullptr;
        const Slot& slot = slots_[handle.index];
        return slot.generation == handle.generation ? slot.item : nullptr;
    }
    std::size_t size() const { return live_; }

private:
    struct Slot {
        T* item = nullptr;
        std::uint32_t generation = 1;
    };
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
    std::size_t live_ = 0;
};

}  // namespace runtime
