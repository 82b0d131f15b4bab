// PtrList: a growable array of untyped pointers; DynList<T>: the same list deleting its items as T.
// One thread per list at a time. The list owns its array, never silently its items: items are deleted
// only by DeleteAt, DeleteLast and DeleteAll (through DeleteItem, which does nothing in PtrList and
// deletes a `new`-made T in DynList<T>). Neither destructor deletes items: owners call DeleteAll first.
// Counts, indexes and capacities are 64-bit; the array grows in steps of 256 slots. When memory runs
// out, Add, Insert and Reserve return false and leave the list unchanged. Lists are not copyable.
#pragma once

#include <cstdint>

class PtrList {
public:
    PtrList() = default;
    virtual ~PtrList();
    PtrList(const PtrList&) = delete;
    PtrList& operator=(const PtrList&) = delete;

    uint64_t Count() const { return m_count; }
    uint64_t Capacity() const { return m_capacity; }
    bool IsEmpty() const { return m_count == 0; }
    void** Items() const { return m_items; }
    // Null for an index at or past the count.
    void* Get(uint64_t index) const { return index < m_count ? m_items[index] : nullptr; }
    void* operator[](uint64_t index) const { return Get(index); }
    // Replaces the pointer in a slot without deleting the old one; false past the count.
    bool Set(uint64_t index, void* item);

    // Count 0; the array and the items stay.
    void Clear() { m_count = 0; }
    bool Add(void* item);
    bool Push(void* item) { return Add(item); }
    // Capacity becomes n rounded up to a multiple of 256 when it is below n.
    bool Reserve(uint64_t n);
    // Later items move up; false when index > count.
    bool Insert(uint64_t index, void* item);
    // First slot at or after start holding item, or -1.
    int64_t Find(const void* item, uint64_t start = 0) const;
    // Removes the slot without deleting its item; returns the new count (unchanged past the end).
    uint64_t RemoveAt(uint64_t index);
    // Drops the last n slots (at most all) without deleting their items.
    void RemoveLast(uint64_t n);
    // Removes every slot holding item; the item is not deleted.
    void Remove(const void* item);
    void DeleteAt(uint64_t index);
    // Deletes the last min(n, count) items, last one first.
    void DeleteLast(uint64_t n);
    // Deletes every distinct item once (a pointer held in several slots is deleted once), in order of
    // first appearance, and leaves the list empty. The list already reads as empty while items are deleted.
    void DeleteAll();
    // Takes the item out of `from` and puts it at min(to, count - 1); nothing when from is past the end.
    void Move(uint64_t from, uint64_t to);

    virtual void DeleteItem(void* item);

protected:
    uint64_t m_count = 0;
    void** m_items = nullptr;
    uint64_t m_capacity = 0;
};

template <typename T>
class DynList : public PtrList {
public:
    DynList() = default;
    // Frees the array only, like PtrList.
    ~DynList() override = default;

    T* Get(uint64_t index) const { return static_cast<T*>(PtrList::Get(index)); }
    T* operator[](uint64_t index) const { return Get(index); }

    void DeleteItem(void* item) override
    {
        static_assert(sizeof(T) > 0, "DynList needs the complete element type where items are deleted");
        delete static_cast<T*>(item);
    }
};
