#pragma once
// Tables that give out 32-bit handles for objects the service owns.
//
// A handle packs the slot (bits 0-17, slot index + 1), the table's kind (bits 18-20) and the
// slot's generation (bits 21-31). Freeing a slot moves its generation on, so a handle kept
// after its object was destroyed no longer matches; a handle of another table carries the
// wrong kind; 0 never names a slot. Lookups of such handles fail cleanly.
//
// A slot whose generation has reached the last one the 11 bits hold is retired when freed,
// never given out again: a generation that wrapped around would make every handle the slot
// ever gave out valid once more. A table thus gives out at most 2047 handles a slot,
// 536 million in all, before it refuses new objects.
#include "Common.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace lf {

template <class T>
class HandleTable {
public:
    HandleTable(uint32_t kind, const char* what) : kind_(kind), what_(what) {}

    uint32_t Add(std::unique_ptr<T> item)
    {
        uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            if (slots_.size() >= kMaxSlots)
                throw Failure(std::string("too many ") + what_ + "s are open at once");
            slots_.push_back(Slot{1, nullptr});
            index = static_cast<uint32_t>(slots_.size() - 1);
        }
        Slot& slot = slots_[index];
        slot.item = std::move(item);
        return (slot.generation << kGenerationShift) | (kind_ << kKindShift) | (index + 1);
    }

    // The object of a live handle, or nullptr.
    T* Find(uint32_t handle) const
    {
        const Slot* slot = SlotOf(handle);
        return slot ? slot->item.get() : nullptr;
    }

    // The object of a live handle; a Failure naming the handle otherwise.
    T& Get(uint32_t handle) const
    {
        if (T* item = Find(handle))
            return *item;
        throw Failure(BadHandleMessage(handle));
    }

    // Takes the object out of the table; a Failure for a handle that is not live.
    std::unique_ptr<T> Remove(uint32_t handle)
    {
        Slot* slot = const_cast<Slot*>(SlotOf(handle));
        if (!slot)
            throw Failure(BadHandleMessage(handle));
        std::unique_ptr<T> item = std::move(slot->item);
        // A slot at its last generation stays empty for good: the next one would wrap and
        // repeat an old handle.
        if (slot->generation != kMaxGeneration) {
            ++slot->generation;
            free_.push_back((handle & kSlotMask) - 1);
        }
        return item;
    }

    std::string BadHandleMessage(uint32_t handle) const
    {
        char text[96];
        if (handle == 0)
            std::snprintf(text, sizeof text, "no %s handle given (0)", what_);
        else
            std::snprintf(text, sizeof text, "0x%08X is not a valid %s handle", handle, what_);
        return text;
    }

private:
    static constexpr uint32_t kSlotMask = (1u << 18) - 1;
    static constexpr uint32_t kKindShift = 18;
    static constexpr uint32_t kGenerationShift = 21;
    static constexpr uint32_t kMaxGeneration = (1u << 11) - 1;
    static constexpr size_t kMaxSlots = kSlotMask - 1;

    struct Slot {
        uint32_t generation;
        std::unique_ptr<T> item;
    };

    const Slot* SlotOf(uint32_t handle) const
    {
        uint32_t slotField = handle & kSlotMask;
        if (slotField == 0 || ((handle >> kKindShift) & 7u) != kind_)
            return nullptr;
        if (slotField > slots_.size())
            return nullptr;
        const Slot& slot = slots_[slotField - 1];
        if (!slot.item || slot.generation != handle >> kGenerationShift)
            return nullptr;
        return &slot;
    }

    uint32_t kind_;
    const char* what_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
};

} // namespace lf
