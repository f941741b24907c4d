// Small helpers shared by the tests.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

namespace myrk5::test {

// Runs the Qt event loop until pred() holds or the timeout passes; returns pred().
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// A control of a window, by object name; a missing one throws, so the test fails
// instead of crashing.
template <class T> T* Control(const QObject* window, const char* name)
{
    T* c = window->findChild<T*>(QString::fromLatin1(name));
    if (!c)
        throw std::runtime_error(std::string("no control ") + name);
    return c;
}

// How much slower than a plain build the tests run: MYRK5_TIME_SCALE (scripts/test.sh sets it
// for sanitizer builds), 1 by default. Bounds a test checks and waits it allows grow by it.
double TimeScale();
inline std::chrono::milliseconds Scaled(std::chrono::milliseconds ms)
{
    return std::chrono::milliseconds(static_cast<long long>(double(ms.count()) * TimeScale()));
}

// Path of a data file shipped with the tests (tests/data/...).
QString DataPath(const QString& name);
// The sample log shipped with the tests.
inline QString SampleLogPath() { return DataPath(QStringLiteral("log/sample.log")); }

// A name no other test run uses (single-instance locks, for example).
QString UniqueName();

QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& bytes);

} // namespace myrk5::test
