// kestrajson: the pool the containers come from.
//
// Every container fits one 48-byte block. Blocks are carved from 64 KiB chunks aligned to their
// size, so a block finds its chunk by masking its address. A chunk belongs to the thread that
// made it: only that thread takes blocks from it, and a block that thread frees goes back on its
// chunk's free list for reuse. Freeing a tree is then a push per container, and the allocator
// never has to merge a million small frees at once.
//
// What a thread keeps is bounded: a chunk whose blocks are all free again goes back to the
// allocator at once, except the one chunk the thread takes from (so a small value made and
// freed in a loop does not make and free a chunk each time). A thread that built and freed a
// tree of any size keeps one chunk.
//
// A block freed by another thread (values move between threads, one at a time) is not reused:
// it only counts towards its chunk being empty. The count is an atomic that starts at a large
// bias while the owner lives; the owner folds its own count into it when its thread ends, and
// whoever brings it to zero then frees the chunk. So a chunk outlives its thread exactly as long
// as a value still holds a block of it. (A chunk whose last blocks another thread frees while
// its owner lives goes back at the owner's next free there, or when the owner ends.)
//
// Under the sanitizers every container is its own allocation again, so that a use after free is
// still caught.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "json/json.h"
#include "json/json_internal.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRAJSON_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRAJSON_POOL 0
#endif
#endif
#ifndef KESTRAJSON_POOL
#define KESTRAJSON_POOL 1
#endif

namespace kestrajson {

namespace {

constexpr size_t kBlockSize = 48;
static_assert(sizeof(StringContainer) <= kBlockSize && sizeof(ObjectContainer) <= kBlockSize &&
              sizeof(ArrayContainer) <= kBlockSize);

constexpr size_t kChunkSize = 65536;

std::atomic<size_t> chunkBytes{0};

#if KESTRAJSON_POOL

struct FreeBlock {
  FreeBlock* next;
};

struct ThreadPool;

// The head of every chunk; the blocks follow it.
struct Chunk {
  static constexpr int64_t kOwnerAlive = int64_t{1} << 40;

  std::atomic<ThreadPool*> owner;  // null once the owning thread has ended
  // kOwnerAlive minus the blocks other threads freed while the owner lives; after the owner
  // ended, the blocks still held anywhere.
  std::atomic<int64_t> outstanding{kOwnerAlive};
  // The owner's own: blocks it took and did not free itself, its free list, the carving point.
  int64_t taken = 0;
  FreeBlock* free = nullptr;
  char* carve = nullptr;
  // The owner's list of chunks, and its list of those with free blocks (other than current).
  Chunk* previous = nullptr;
  Chunk* next = nullptr;
  Chunk* previousAvailable = nullptr;
  Chunk* nextAvailable = nullptr;
  bool available = false;

  explicit Chunk(ThreadPool* by) : owner(by) {}
  char* end();
  bool empty() const { return taken == kOwnerAlive - outstanding.load(std::memory_order_acquire); }
};
constexpr size_t kFirstBlock = (sizeof(Chunk) + kBlockSize - 1) / kBlockSize * kBlockSize;
constexpr size_t kBlocksEnd = kFirstBlock + (kChunkSize - kFirstBlock) / kBlockSize * kBlockSize;

char* Chunk::end() {
  return reinterpret_cast<char*>(this) + kBlocksEnd;
}

Chunk* chunkOf(void* block) {
  return reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(block) & ~(kChunkSize - 1));
}

void freeChunk(Chunk* chunk) noexcept {
  chunk->~Chunk();
  ::operator delete (static_cast<void*>(chunk), std::align_val_t{kChunkSize});
  chunkBytes.fetch_sub(kChunkSize, std::memory_order_relaxed);
}

struct ThreadPool {
  Chunk* current = nullptr;
  Chunk* chunks = nullptr;
  Chunk* available = nullptr;
  bool registered = false;  // the thread's end will hand its chunks over
  bool ended = false;       // and that has happened
};
thread_local ThreadPool threadPool;

void unlinkAvailable(ThreadPool& pool, Chunk* chunk) {
  if (!chunk->available) return;
  chunk->available = false;
  if (chunk->previousAvailable) {
    chunk->previousAvailable->nextAvailable = chunk->nextAvailable;
  } else {
    pool.available = chunk->nextAvailable;
  }
  if (chunk->nextAvailable) chunk->nextAvailable->previousAvailable = chunk->previousAvailable;
  chunk->previousAvailable = chunk->nextAvailable = nullptr;
}

void linkAvailable(ThreadPool& pool, Chunk* chunk) {
  if (chunk->available) return;
  chunk->available = true;
  chunk->previousAvailable = nullptr;
  chunk->nextAvailable = pool.available;
  if (pool.available) pool.available->previousAvailable = chunk;
  pool.available = chunk;
}

void unlink(ThreadPool& pool, Chunk* chunk) {
  unlinkAvailable(pool, chunk);
  if (chunk->previous) {
    chunk->previous->next = chunk->next;
  } else {
    pool.chunks = chunk->next;
  }
  if (chunk->next) chunk->next->previous = chunk->previous;
}

// The thread ends: every chunk it owns is handed to the values still holding its blocks.
void abandon(ThreadPool& pool) noexcept {
  for (Chunk* chunk = pool.chunks; chunk;) {
    Chunk* following = chunk->next;
    chunk->owner.store(nullptr, std::memory_order_relaxed);
    const int64_t held = chunk->taken - Chunk::kOwnerAlive;
    if (chunk->outstanding.fetch_add(held, std::memory_order_acq_rel) + held == 0) {
      freeChunk(chunk);
    }
    chunk = following;
  }
  pool = ThreadPool{};
  pool.ended = true;
}

// A C++ thread-local object rather than a thread key: its destructor runs at the thread's end
// even when the library it lives in was unloaded meanwhile (the C library keeps a library whose
// thread-local destructors are pending), where a key's would call into unmapped code.
struct ThreadEnd {
  ThreadEnd() = default;
  ThreadEnd(const ThreadEnd&) = delete;
  ThreadEnd& operator=(const ThreadEnd&) = delete;
  ~ThreadEnd() { abandon(threadPool); }
  void arm() {}
};
thread_local ThreadEnd threadEnd;

Chunk* newChunk(ThreadPool& pool) {
  if (!pool.registered && !pool.ended) {
    threadEnd.arm();
    pool.registered = true;
  }
  void* memory = ::operator new (kChunkSize, std::align_val_t{kChunkSize});
  chunkBytes.fetch_add(kChunkSize, std::memory_order_relaxed);
  auto* chunk = new (memory) Chunk(&pool);
  // Made while the thread's other thread-local values are destroyed, after its chunks were
  // handed over: no one will hand this one over, so every block of it is freed as another
  // thread's, and the chunk stays (one chunk, at a thread's very end).
  if (pool.ended) chunk->owner.store(nullptr, std::memory_order_relaxed);
  chunk->carve = static_cast<char*>(memory) + kFirstBlock;
  chunk->next = pool.chunks;
  if (pool.chunks) pool.chunks->previous = chunk;
  pool.chunks = chunk;
  return chunk;
}

void* takeBlock() {
  ThreadPool& pool = threadPool;
  Chunk* chunk = pool.current;
  if (!chunk || (!chunk->free && chunk->carve == chunk->end())) {
    chunk = pool.available;
    if (chunk) {
      unlinkAvailable(pool, chunk);
    } else {
      chunk = newChunk(pool);
    }
    pool.current = chunk;
  }
  ++chunk->taken;
  if (chunk->free) return std::exchange(chunk->free, chunk->free->next);
  return std::exchange(chunk->carve, chunk->carve + kBlockSize);
}

void giveBlock(void* block) noexcept {
  Chunk* chunk = chunkOf(block);
  ThreadPool& pool = threadPool;
  if (chunk->owner.load(std::memory_order_relaxed) != &pool) {
    if (chunk->outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1) freeChunk(chunk);
    return;
  }
  chunk->free = new (block) FreeBlock{chunk->free};
  --chunk->taken;
  if (chunk == pool.current) return;
  if (chunk->empty()) {
    unlink(pool, chunk);
    freeChunk(chunk);
    return;
  }
  linkAvailable(pool, chunk);
}

#endif

}  // namespace

size_t poolBytes() noexcept {
  return chunkBytes.load(std::memory_order_relaxed);
}

void* Value::AbstractContainer::operator new(size_t size) {
#if KESTRAJSON_POOL
  if (size <= kBlockSize) return takeBlock();
#endif
  return ::operator new(size);
}

void Value::AbstractContainer::operator delete(void* block, size_t size) noexcept {
#if KESTRAJSON_POOL
  if (size <= kBlockSize) return giveBlock(block);
#else
  (void)size;
#endif
  ::operator delete(block);
}

}  // namespace kestrajson
