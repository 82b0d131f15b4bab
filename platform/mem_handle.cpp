#include "platform/mem_handle.h"

#include <cstdlib>

namespace platform {
namespace {

// The address slot comes first so that a handle (a pointer to it) is a pointer to the block too.
struct MemBlock {
    char* data;
    int32_t size;
    int32_t locks;
};

MemBlock* BlockOf(HostHandle handle)
{
    return reinterpret_cast<MemBlock*>(handle);
}

}  // namespace

HostHandle NewMemHandle(int32_t size)
{
    if (size < 0)
        return nullptr;
    auto* block = static_cast<MemBlock*>(std::calloc(1, sizeof(MemBlock)));
    if (!block)
        return nullptr;
    // A zero-sized block still gets an address, so a lock never answers null for it.
    block->data = static_cast<char*>(std::calloc(1, size > 0 ? size_t(size) : 1));
    if (!block->data) {
        std::free(block);
        return nullptr;
    }
    block->size = size;
    return &block->data;
}

void DisposeMemHandle(HostHandle handle)
{
    if (!handle)
        return;
    MemBlock* block = BlockOf(handle);
    std::free(block->data);
    std::free(block);
}

int32_t GetMemHandleSize(HostHandle handle)
{
    return handle ? BlockOf(handle)->size : 0;
}

char* LockMemHandle(HostHandle handle)
{
    if (!handle)
        return nullptr;
    ++BlockOf(handle)->locks;
    return *handle;
}

void UnlockMemHandle(HostHandle handle)
{
    if (handle && BlockOf(handle)->locks > 0)
        --BlockOf(handle)->locks;
}

}  // namespace platform
