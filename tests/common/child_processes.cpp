// Child processes under ThreadSanitizer.
//
// QProcess starts a child with clone(CLONE_VM | CLONE_VFORK): until it runs the program,
// the child shares the parent's memory. ThreadSanitizer's clone hook treats every clone as
// a fork and resets its own bookkeeping in the child, which with shared memory is the
// parent's: afterwards locks taken by the parent's thread are no longer seen and correct
// code is reported as racing. A test program built with the sanitizer therefore starts
// its children as an ordinary fork, which the hook handles; Qt runs the same child code
// either way. Other builds leave clone alone.
#if defined(__SANITIZE_THREAD__)

#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) noexcept
{
    va_list more;
    va_start(more, arg);
    auto* parentTid = va_arg(more, pid_t*);
    auto* tls = va_arg(more, void*);
    auto* childTid = va_arg(more, pid_t*);
    va_end(more);

    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    constexpr int kVfork = CLONE_VM | CLONE_VFORK;
    if ((flags & kVfork) == kVfork && !(flags & CLONE_THREAD))
        flags &= ~kVfork;
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}

#endif
