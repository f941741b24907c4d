// Small helpers shared by the tests.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>

namespace myrk5::test {

// Runs the Qt event loop until pred() holds or the timeout passes; returns pred().
bool WaitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// Path of a data file shipped with the tests (tests/data/...).
QString DataPath(const QString& name);

QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& bytes);

}  // namespace myrk5::test
