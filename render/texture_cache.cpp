// The texture cache's bookkeeping: slots, free list and the id -> slot map.
#include "render/texture_cache.h"

#include <cstdlib>
#include <new>

// ---- State -------------------------------------------------------------------------------

TextureCache texture_cache = {nullptr, 0, nullptr, nullptr, 0, nullptr};

// ---- Internal helpers --------------------------------------------------------------------

static void free_slot(TextureSlot* slot) {
    slot->next = texture_cache.free_head;
    texture_cache.free_head = slot;
}

// Releases up to limit entries, smallest ids first; each slot goes to the front of the free
// list, so the last one released is the next one taken.
static void release_smallest(uint32_t limit, int unlimited) {
    std::map<int32_t, TextureSlot*>* entries = texture_cache.entries;
    if (!entries) return;
    if (unlimited) {
        for (auto& entry : *entries) free_slot(entry.second);
        entries->clear();
        return;
    }
    uint32_t count = 0;
    for (auto it = entries->begin(); it != entries->end() && count < limit; ++it, ++count)
        texture_cache.evict_list[count] = {it->first, it->second};
    for (uint32_t i = 0; i < count; ++i) {
        free_slot(texture_cache.evict_list[i].slot);
        entries->erase(texture_cache.evict_list[i].key);
    }
}

static TextureSlot* take_slot(void) {
    if (!texture_cache.free_head) release_smallest(texture_cache.evict_batch, 0);
    // A pool of fewer than 4 slots evicts nothing in a batch; free one anyway so the
    // pool never runs dry.
    if (!texture_cache.free_head) release_smallest(1, 0);
    TextureSlot* slot = texture_cache.free_head;
    if (slot) texture_cache.free_head = slot->next;
    return slot;
}

// ---- Public functions --------------------------------------------------------------------

TextureCache* texture_cache_create(uint32_t count) {
    texture_cache_destroy();
    TextureSlot* slots = static_cast<TextureSlot*>(calloc(count ? count : 1, sizeof(TextureSlot)));
    uint32_t batch = count / 4;
    TextureCacheEntry* evict_list =
        static_cast<TextureCacheEntry*>(calloc(batch + 1, sizeof(TextureCacheEntry)));
    std::map<int32_t, TextureSlot*>* entries = new (std::nothrow) std::map<int32_t, TextureSlot*>;
    if (!slots || !evict_list || !entries) {
        free(slots);
        free(evict_list);
        delete entries;
        return nullptr;
    }
    for (uint32_t i = 0; i + 1 < count; ++i) slots[i].next = &slots[i + 1];
    texture_cache.slots = slots;
    texture_cache.slot_count = count;
    texture_cache.free_head = count ? &slots[0] : nullptr;
    texture_cache.entries = entries;
    texture_cache.evict_batch = batch;
    texture_cache.evict_list = evict_list;
    return &texture_cache;
}

int texture_cache_lookup(int32_t id, uint32_t* name) {
    std::map<int32_t, TextureSlot*>* entries = texture_cache.entries;
    if (entries) {
        auto it = entries->find(id);
        if (it != entries->end()) {
            if (name) *name = it->second->name;
            return 1;
        }
    }
    TextureSlot* slot = take_slot();
    if (!slot) {
        // No cache at all: texture name 0 draws untextured, and the caller still uploads.
        if (name) *name = 0;
        return 0;
    }
    if (name) *name = slot->name;
    try {
        entries->emplace(id, slot);
    } catch (const std::bad_alloc&) {
        // Without its entry the slot would be lost for good; hand it back to the free list.
        // The caller still uploads into it and draws this frame.
        free_slot(slot);
    }
    return 0;
}

int texture_cache_remove(int32_t id) {
    std::map<int32_t, TextureSlot*>* entries = texture_cache.entries;
    if (!entries) return 0;
    auto it = entries->find(id);
    if (it == entries->end()) return 0;
    free_slot(it->second);
    entries->erase(it);
    return 1;
}

void texture_cache_flush(void) { release_smallest(0, 1); }

void texture_cache_destroy(void) {
    free(texture_cache.slots);
    free(texture_cache.evict_list);
    delete texture_cache.entries;
    texture_cache = {nullptr, 0, nullptr, nullptr, 0, nullptr};
}

TextureSlot* texture_cache_find(int32_t id) {
    if (!texture_cache.entries) return nullptr;
    auto it = texture_cache.entries->find(id);
    return it == texture_cache.entries->end() ? nullptr : it->second;
}
