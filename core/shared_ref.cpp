// Reference-counted holder of one object.
#include "core/shared_ref.h"

#include <cstdlib>

SharedRef* shared_ref_create(void (*deleter)(void*), void* object) {
    SharedRef* ref = static_cast<SharedRef*>(malloc(sizeof(SharedRef)));
    ref->count = static_cast<int*>(malloc(sizeof(int)));
    *ref->count = 1;
    ref->object = object;
    ref->deleter = deleter;
    return ref;
}

SharedRef* shared_ref_create_default(void* object) { return shared_ref_create(free, object); }

SharedRef* shared_ref_copy(SharedRef* ref) {
    *ref->count += 1;
    SharedRef* copy = static_cast<SharedRef*>(malloc(sizeof(SharedRef)));
    *copy = *ref;
    return copy;
}

// Neither add nor drop deletes anything, even at 0.
int shared_ref_add(SharedRef* ref) { return ++*ref->count; }

int shared_ref_drop(SharedRef* ref) { return --*ref->count; }

void shared_ref_release(SharedRef* ref) {
    *ref->count -= 1;
    if (*ref->count == 0) {
        ref->deleter(ref->object);
        free(ref->count);
    }
    free(ref);
}
