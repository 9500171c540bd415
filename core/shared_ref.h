// Reference-counted holder of one object; the last release deletes it.
#pragma once

struct SharedRef {
    void* object;
    void (*deleter)(void* object);
    int* count;  // shared by every holder of the same object
};

SharedRef* shared_ref_create(void (*deleter)(void*), void* object);
SharedRef* shared_ref_create_default(void* object);
SharedRef* shared_ref_copy(SharedRef* ref);
int shared_ref_add(SharedRef* ref);
int shared_ref_drop(SharedRef* ref);
void shared_ref_release(SharedRef* ref);
