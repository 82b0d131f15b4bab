#include "foundation/text_list.h"

#include "foundation/memory.h"

#include <limits>
#include <new>

Strings::Strings() : m_items(nullptr), m_count(0), m_capacity(0) {}

Strings::Strings(const Strings& other) : Strings()
{
    AddAll(other);
}

Strings::~Strings()
{
    while (m_count)
        RemoveAt(int64_t(m_count) - 1);
    MemFree(m_items);
    m_items = nullptr;
    m_capacity = 0;
}

Strings& Strings::operator=(const Strings& other)
{
    // Clearing first would empty the source too when it is this very list.
    if (this != &other) {
        Clear();
        AddAll(other);
    }
    return *this;
}

bool Strings::Reserve(int64_t n)
{
    if (n <= 0 || uint64_t(n) <= m_capacity)
        return true;
    const uint64_t maxItems = std::numeric_limits<int64_t>::max() / sizeof(string) - 256;
    if (uint64_t(n) > maxItems)
        return false;
    const uint64_t capacity = (uint64_t(n) + 255) / 256 * 256;
    string* fresh = static_cast<string*>(MemAlloc(size_t(capacity * sizeof(string))));
    if (!fresh)
        return false;
    // A string is a pointer and a capacity with no ties to its own address, so its record can move
    // as it is; the texts stay where they are.
    MemCopy(fresh, m_items, size_t(m_count * sizeof(string)));
    MemFree(m_items);
    m_items = fresh;
    m_capacity = capacity;
    return true;
}

int64_t Strings::Add(const char* text)
{
    // Growth moves records only, so a text borrowed from one of our own items stays valid here.
    if (!Reserve(int64_t(m_count) + 1))
        return -1;
    new (&m_items[m_count]) string(text);
    return int64_t(m_count++);
}

void Strings::AddEmpty(int64_t n)
{
    if (n <= 0 || !Reserve(int64_t(m_count) + n))
        return;
    for (int64_t i = 0; i < n; ++i)
        new (&m_items[m_count++]) string();
}

void Strings::AddAll(const Strings& other)
{
    // Read the count first: adding a list to itself appends each of its items once.
    const uint64_t n = other.m_count;
    if (!Reserve(int64_t(m_count + n)))
        return;
    for (uint64_t i = 0; i < n; ++i)
        Add(other.m_items[i].c_str());
}

void Strings::Clear()
{
    while (m_count)
        RemoveAt(int64_t(m_count) - 1);
}

void Strings::RemoveAt(int64_t index)
{
    if (index < 0 || uint64_t(index) >= m_count)
        return;
    m_items[index].~string();
    MemMove(&m_items[index], &m_items[index + 1], size_t((m_count - uint64_t(index) - 1) * sizeof(string)));
    --m_count;
}

int64_t Strings::Find(const char* text, int64_t start, bool caseSensitive) const
{
    if (start < 0)
        start = 0;
    for (uint64_t i = uint64_t(start); i < m_count; ++i) {
        const bool same = caseSensitive ? StrCompare(m_items[i].c_str(), text) == 0
                                        : m_items[i].CompareNoCase(text) == 0;
        if (same)
            return int64_t(i);
    }
    return -1;
}

int64_t Strings::AddUnique(const char* text, bool caseSensitive)
{
    const int64_t found = Find(text, 0, caseSensitive);
    return found >= 0 ? found : Add(text);
}

void Strings::TrimAll()
{
    for (uint64_t i = 0; i < m_count; ++i)
        m_items[i] = m_items[i].Trim();
}

void Strings::RemoveEmpty()
{
    for (uint64_t i = m_count; i > 0; --i) {
        if (m_items[i - 1].IsEmpty())
            RemoveAt(int64_t(i - 1));
    }
}

string Strings::Join(const char* separator, bool trailing) const
{
    string result;
    for (uint64_t i = 0; i < m_count; ++i) {
        result += m_items[i].c_str();
        if (trailing || i + 1 < m_count)
            result += separator;
    }
    return result;
}

int64_t Strings::Split(const char* text, const char* separator)
{
    // Own copy: the text may belong to an item of this list.
    const string whole(text);
    if (whole.IsEmpty())
        return 0;
    const int64_t separatorLength = StrLength(separator);
    if (separatorLength == 0)
        return Add(whole) >= 0 ? 1 : 0;
    int64_t added = 0;
    int64_t from = 0;
    for (;;) {
        const int64_t at = whole.Find(separator, from, true);
        if (at < 0)
            break;
        if (Add(string(whole.c_str() + from, at - from)) >= 0)
            ++added;
        from = at + separatorLength;
    }
    if (Add(whole.c_str() + from) >= 0)
        ++added;
    return added;
}
