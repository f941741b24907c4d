// The password of an account the settings file leaves out: read from the terminal without
// echo, or from stdin's first line when it is no terminal. nullopt at end of input.
#pragma once

#include <QString>
#include <optional>

namespace myrk5::cli {

std::optional<QString> ReadPassword(const QString& prompt);

} // namespace myrk5::cli
