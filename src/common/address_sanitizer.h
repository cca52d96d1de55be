// Whether AddressSanitizer instruments this build, under either compiler's
// spelling, and the poisoning calls that tell it which bytes of memory we
// manage ourselves may be touched. Without it they compile to nothing.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ITDB_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ITDB_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(ITDB_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#define ITDB_POISON(address, size) ASAN_POISON_MEMORY_REGION((address), (size))
#define ITDB_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION((address), (size))
#else
#define ITDB_POISON(address, size) ((void)(address), (void)(size))
#define ITDB_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace itdb {
#if defined(ITDB_ADDRESS_SANITIZER)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
}  // namespace itdb
