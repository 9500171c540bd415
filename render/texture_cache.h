// The texture cache's bookkeeping: which of the pool's texture names each image id holds.
// Nothing here calls GL; render_state owns the names and the uploads.
#pragma once
#include <cstdint>
#include <map>

#define TEXTURE_POOL_SIZE 256

struct TextureSlot {
    uint32_t name;      // GL texture name
    TextureSlot* next;  // next free slot while on the free list
};

// One entry of the map, as gathered by an eviction.
struct TextureCacheEntry {
    int32_t key;
    TextureSlot* slot;
};

struct TextureCache {
    TextureSlot* slots;
    uint32_t slot_count;
    TextureSlot* free_head;                   // null when every slot is in use
    std::map<int32_t, TextureSlot*>* entries;  // image id -> slot, ascending ids
    uint32_t evict_batch;                     // slot_count / 4
    TextureCacheEntry* evict_list;            // evict_batch + 1 places
};

// The process-wide cache.
extern TextureCache texture_cache;

// Builds count zeroed slots linked in index order, an empty map and the evict list.
// Null when memory ran out (the cache is then left empty).
TextureCache* texture_cache_create(uint32_t count);
// 1 when the id already held a slot; 0 when a slot was just given to it (upload needed).
// *name gets the slot's texture name either way.
int texture_cache_lookup(int32_t id, uint32_t* name);
// 1 when the id's entry was removed and its slot freed, 0 when it had none.
int texture_cache_remove(int32_t id);
// Releases every entry, in ascending id order.
void texture_cache_flush(void);
// Frees slots, evict list and map; a second call does nothing.
void texture_cache_destroy(void);

// The slot that holds the id, or null.
TextureSlot* texture_cache_find(int32_t id);
