// Tables that hand out 32-bit handles for objects owned by the service, safe to use from
// several threads: every call holds the table's lock. A bad handle gives null or 0.
//
// A handle packs a table tag (bits 28-31), a generation count (bits 16-27) and the slot
// index plus one (bits 0-15). Removing an object bumps its slot's generation, so a handle
// kept after removal, a handle of another table and a made-up number are all refused. A
// slot whose generation has run through all 4095 values is retired rather than reused, so
// no handle ever comes back: the table gives out at most 65535 x 4095 handles in all.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace corvane {

template <class T>
class LockedHandleTable {
public:
    explicit LockedHandleTable(uint32_t tag) : tag_(tag & 0xF) {}

    // The new handle, or 0 when every slot is taken or retired.
    uint32_t Add(std::unique_ptr<T> object) {
        std::lock_guard lock(mutex_);
        uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            if (slots_.size() >= kMaxSlots) return 0;
            index = static_cast<uint32_t>(slots_.size());
            slots_.push_back(Slot{});
        }
        Slot& slot = slots_[index];
        slot.object = std::move(object);
        return Pack(index, slot.generation);
    }

    // The object behind a live handle of this table, else nullptr.
    T* Get(uint32_t handle) const {
        std::lock_guard lock(mutex_);
        const Slot* slot = Find(handle);
        return slot ? slot->object.get() : nullptr;
    }

    // Takes the object out; the handle is dead from now on. nullptr for a bad handle.
    std::unique_ptr<T> Remove(uint32_t handle) {
        std::lock_guard lock(mutex_);
        Slot* slot = const_cast<Slot*>(Find(handle));
        if (!slot) return nullptr;
        std::unique_ptr<T> object = std::move(slot->object);
        // A slot at its last generation stays empty for good: the next one would repeat
        // an old handle.
        if (slot->generation < kMaxGeneration) {
            ++slot->generation;
            free_.push_back((handle & 0xFFFF) - 1);
        }
        return object;
    }

    // Every live object, for shutdown and for searches over all of them.
    std::vector<uint32_t> Handles() const {
        std::lock_guard lock(mutex_);
        std::vector<uint32_t> result;
        for (uint32_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].object) result.push_back(Pack(i, slots_[i].generation));
        return result;
    }

private:
    static constexpr uint32_t kMaxSlots = 0xFFFF;
    static constexpr uint32_t kMaxGeneration = 0xFFF;

    struct Slot {
        std::unique_ptr<T> object;
        uint32_t generation = 1;
    };

    uint32_t Pack(uint32_t index, uint32_t generation) const {
        return (tag_ << 28) | (generation << 16) | (index + 1);
    }

    const Slot* Find(uint32_t handle) const {
        if ((handle >> 28) != tag_) return nullptr;
        const uint32_t index = (handle & 0xFFFF);
        if (index == 0 || index > slots_.size()) return nullptr;
        const Slot& slot = slots_[index - 1];
        if (!slot.object || slot.generation != ((handle >> 16) & 0xFFF)) return nullptr;
        return &slot;
    }

    uint32_t tag_;
    mutable std::mutex mutex_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
};

} // namespace corvane
