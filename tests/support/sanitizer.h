// Whether this build runs under AddressSanitizer, in one place: GCC
// defines __SANITIZE_ADDRESS__, clang answers through __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ITDB_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ITDB_TEST_ASAN 1
#endif
#endif
