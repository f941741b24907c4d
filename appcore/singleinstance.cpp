#include "singleinstance.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLockFile>

#include <memory>
#include <mutex>
#include <vector>

namespace myrk5 {

namespace {

// Owner info is written right after the file is made; an empty or garbled file older
// than this was left by a copy that died in between.
constexpr qint64 kUnreadableLockAgeMs = 2000;

std::mutex& LocksMutex()
{
    static std::mutex m;
    return m;
}

std::vector<std::unique_ptr<QLockFile>>& HeldLocks()
{
    static std::vector<std::unique_ptr<QLockFile>> locks;
    return locks;
}

bool OwnerUnreadableAndOld(QLockFile& lock, const QString& path)
{
    qint64 pid = 0;
    QString host, app;
    if (lock.getLockInfo(&pid, &host, &app))
        return false;
    const QDateTime modified = QFileInfo(path).lastModified();
    return modified.isValid() && qAbs(modified.msecsTo(QDateTime::currentDateTime())) > kUnreadableLockAgeMs;
}

} // namespace

bool CreateSingleInstance(const QString& InstanceName)
{
    const QString path = SingleInstanceLockPath(InstanceName);
    auto lock = std::make_unique<QLockFile>(path);
    // Only a dead owner makes a lock stale; a copy running for days must keep it.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError || !OwnerUnreadableAndOld(*lock, path))
            return false;
        if (!lock->removeStaleLockFile() || !lock->tryLock(0))
            return false;
    }
    const std::lock_guard guard(LocksMutex());
    HeldLocks().push_back(std::move(lock));
    return true;
}

} // namespace myrk5
