// `Strings`: a growable list of `string` values held inline in one owned array.
// One thread per list. The list owns its items: removing one frees its text, the destructor frees all.
// Adding copies the text, so a caller may add an item of the same list. Growth moves the item records
// without copying their texts; references to items do not survive an addition.
// Indexes and counts are 64-bit; lookups give -1 when absent; a failed allocation leaves the list as it was
// (Add then returns -1).
#pragma once

#include "foundation/text.h"

class Strings {
public:
    Strings();
    Strings(const Strings& other);
    ~Strings();
    Strings& operator=(const Strings& other);  // assigning a list to itself keeps it

    int64_t Count() const { return m_count; }
    uint64_t Capacity() const { return m_capacity; }
    // No bounds check: callers keep the index below Count().
    string& operator[](int64_t index) { return m_items[index]; }
    const string& operator[](int64_t index) const { return m_items[index]; }

    int64_t Add(const char* text);  // index of the new item, -1 when memory ran out
    int64_t Append(const char* text) { return Add(text); }
    void AddEmpty(int64_t n);
    void AddAll(const Strings& other);
    void Clear();  // keeps the array
    void RemoveAt(int64_t index);
    bool Reserve(int64_t n);

    int64_t Find(const char* text, int64_t start = 0, bool caseSensitive = true) const;
    int64_t AddUnique(const char* text, bool caseSensitive = true);
    void TrimAll();
    void RemoveEmpty();
    string Join(const char* separator, bool trailing = false) const;
    // Appends the pieces of text between separators ("a," gives "a" and ""); returns how many.
    int64_t Split(const char* text, const char* separator);

private:
    string* m_items;
    uint64_t m_count;
    uint64_t m_capacity;
};
