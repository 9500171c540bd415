// SharedRef.
#include "core/shared_ref.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
int deleted = 0;
void* deleted_object = nullptr;
void count_delete(void* object) {
    deleted += 1;
    deleted_object = object;
}
}  // namespace

TEST(SharedRef, CopyThenReleaseKeepsObject) {
    deleted = 0;
    int object = 42;
    SharedRef* a = shared_ref_create(count_delete, &object);
    EXPECT_EQ(*a->count, 1);
    EXPECT_EQ(a->object, &object);
    SharedRef* b = shared_ref_copy(a);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->count, b->count);
    EXPECT_EQ(b->object, &object);
    EXPECT_EQ(*a->count, 2);
    shared_ref_release(b);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(*a->count, 1);
    shared_ref_release(a);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(deleted_object, &object);
}

TEST(SharedRef, AddAndDropNeverDelete) {
    deleted = 0;
    int object = 1;
    SharedRef* a = shared_ref_create(count_delete, &object);
    EXPECT_EQ(shared_ref_add(a), 2);
    EXPECT_EQ(shared_ref_drop(a), 1);
    EXPECT_EQ(shared_ref_drop(a), 0);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(shared_ref_add(a), 1);
    shared_ref_release(a);
    EXPECT_EQ(deleted, 1);
}

TEST(SharedRef, DefaultDeleterIsFree) {
    void* block = malloc(64);
    SharedRef* a = shared_ref_create_default(block);
    EXPECT_EQ(a->deleter, &free);
    shared_ref_release(a);  // frees block (a leak checker would see otherwise)
}
