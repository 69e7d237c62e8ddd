// The lock of the discovery library, and what it tells ThreadSanitizer:
// GLib's mutex and queues wait on futexes of their own, which the
// sanitizer cannot see.
#pragma once

#include <glib.h>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define UPNP_TSAN_ACQUIRE(m) __tsan_acquire(m)
#define UPNP_TSAN_RELEASE(m) __tsan_release(m)
#else
#define UPNP_TSAN_ACQUIRE(m) ((void)(m))
#define UPNP_TSAN_RELEASE(m) ((void)(m))
#endif

class MutexLock {
 public:
  explicit MutexLock(GMutex* mutex) : mutex_(mutex) {
    g_mutex_lock(mutex_);
    UPNP_TSAN_ACQUIRE(mutex_);
  }
  ~MutexLock() {
    UPNP_TSAN_RELEASE(mutex_);
    g_mutex_unlock(mutex_);
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  GMutex* mutex_;
};
