// Which sanitizer a test is built under. ThreadSanitizer's runtime defines the allocation
// operators itself, so a test cannot replace them there; AddressSanitizer reserves more address
// space than any limit a test may set.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define VLM_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VLM_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VLM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VLM_ADDRESS_SANITIZER 1
#endif
#endif
