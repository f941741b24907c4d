// The password of an account the settings file leaves out: read from the terminal without
// echo, or from stdin's first line when it is no terminal. nullopt at end of input.
#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace myrk5::cli {

std::optional<QString> ReadPassword(const QString& prompt);
// Turns the echo of stdin off when it is a terminal or console; returns what turns it back on,
// empty when stdin is neither. One per platform.
std::function<void()> EchoOff();

} // namespace myrk5::cli
