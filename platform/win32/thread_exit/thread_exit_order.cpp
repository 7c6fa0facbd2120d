// Linked into every DLL of the Windows form. mingw's thread_local variables live in emulated
// thread-local storage, whose blocks a winpthread key frees when a thread ends; the destructors
// of thread_local objects run from a second key, which libstdc++ makes on first use. Keys run
// in the order they were made, and the second one is made after the first thread_local is
// touched, so a thread ending after it used, say, a thread_local std::string freed the string's
// storage first and then destroyed it: heap corruption, seen as a crash in RtlAllocateHeap or a
// hang on the heap's lock. Registering one empty destructor before anything else runs in the
// DLL makes libstdc++'s key first, so destructors run while their storage is still there.
#include <cstddef>

extern "C" int __cxa_thread_atexit(void (*destructor)(void*), void* object, void* dso);
extern "C" void* __dso_handle;

namespace {

void nothing(void*) {}

__attribute__((constructor(101))) void destructorsBeforeStorage() {
  __cxa_thread_atexit(nothing, nullptr, &__dso_handle);
}

}  // namespace
