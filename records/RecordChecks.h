/* Compile-time checks of the host records' sizes and field positions.
 *
 * Plain C (C99 and later) and C++, included by the headers beside it. A record
 * is checked once, in the header that declares it: C99 has no static
 * assertion, so there a failed check is an array of negative size, and its
 * typedef name may appear only once.
 */
#ifndef QLN_RECORD_CHECKS_H
#define QLN_RECORD_CHECKS_H

#include <stddef.h>

#if defined(__cplusplus)
#define QLN_CHECK_SIZE(type, size) static_assert(sizeof(type) == (size), #type " size")
#define QLN_CHECK_OFFSET(type, field, offset) static_assert(offsetof(type, field) == (offset), #type " layout")
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define QLN_CHECK_SIZE(type, size) _Static_assert(sizeof(type) == (size), #type " size")
#define QLN_CHECK_OFFSET(type, field, offset) _Static_assert(offsetof(type, field) == (offset), #type " layout")
#else
#define QLN_CHECK_SIZE(type, size) typedef char QlnSize_##type[sizeof(type) == (size) ? 1 : -1]
#define QLN_CHECK_OFFSET(type, field, offset) \
    typedef char QlnOffset_##type##_##field[offsetof(type, field) == (offset) ? 1 : -1]
#endif

/* The size of a record with pointer fields on this host, from its size with
 * 32-bit pointers and the number of pointers. */
#define QLN_POINTER_RECORD_SIZE(size32, pointers) ((size32) + (pointers) * (sizeof(void*) - 4))

#endif /* QLN_RECORD_CHECKS_H */
