// Where the site archive is: the [Site] group of an ini file (Host, Port, Database, User,
// Password, Station, TlsCa). The password may be left out of the file; the program then asks.
#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace myrk5 {

struct SiteSettings {
    QString host;
    int port = 3306;
    QString database;
    QString user;
    QString password; // never shown, logged or put in an error text
    bool hasPassword = false;
    QString station; // this PC's name in the archive; empty for a reviewing PC
    // TlsCa: the CA certificate file the server's certificate must be signed by. Without
    // it TLS is still used when the server offers it, but the server is not verified.
    QString tlsCa;
};

struct SiteSettingsRead {
    std::optional<SiteSettings> settings;
    QString error;
};

// Reads FILE's [Site] group; a station name must be letters, digits, '.', '_' or '-'.
SiteSettingsRead ReadSiteSettings(const QString& file);

// Asks the user for the password of the account (the terminal, a dialog); nullopt: cancelled.
using PasswordPrompt = std::function<std::optional<QString>(const QString& question)>;

// Fills in the password when the file has none, through ask. False when the user cancelled.
bool CompletePassword(SiteSettings& settings, const PasswordPrompt& ask);

// Names that may be put into SQL text (a database or account name): [A-Za-z0-9_]{1,64}.
bool IsPlainSqlName(const QString& name);
bool IsStationName(const QString& name);

} // namespace myrk5
