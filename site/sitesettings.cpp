/*
 * Turns an ini file into checked connection settings, or into one error text. Values are first
 * gathered into a local copy, then tested in a chain where the first failure sets the error, and
 * only a copy that passes them all is handed out. A missing password is not an error here:
 * hasPassword stays false, and CompletePassword fills the gap afterwards by asking.
 */
#include "site/sitesettings.h"

#include <QFileInfo>
#include <QSettings>

namespace myrk5 {

namespace {

// No regular expression here: these run on the sending thread too, and under MinGW a
// thread that ran one can hang the program's exit (Qt's JIT stack in a thread_local).
bool AllOf(const QString& name, QLatin1String extra)
{
    // Empty is refused here, so a caller for which a name is optional must test for that first, as
    // the Station check does.
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool plain =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
        if (!plain && !extra.contains(c))
            return false;
    }
    return true;
}

} // namespace

bool IsPlainSqlName(const QString& name) { return AllOf(name, QLatin1String("")); }

bool IsStationName(const QString& name) { return AllOf(name, QLatin1String(".-")); }

SiteSettingsRead ReadSiteSettings(const QString& file)
{
    SiteSettingsRead out;
    if (!QFileInfo(file).isFile()) {
        out.error = QStringLiteral("cannot read the site settings file %1").arg(file);
        return out;
    }
    QSettings ini(file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        out.error = QStringLiteral("the site settings file %1 cannot be read as an ini file").arg(file);
        return out;
    }
    ini.beginGroup(QStringLiteral("Site"));
    SiteSettings s;
    s.host = ini.value(QStringLiteral("Host")).toString().trimmed();
    // Port is read as text so that toInt can report a bad one: a missing key gives 3306, "33x6"
    // fails the conversion, and 70000 converts but fails the range check.
    const QString port = ini.value(QStringLiteral("Port"), QStringLiteral("3306")).toString().trimmed();
    s.database = ini.value(QStringLiteral("Database")).toString().trimmed();
    s.user = ini.value(QStringLiteral("User")).toString().trimmed();
    // The key's presence counts, not its value: an empty Password entry means an empty password,
    // and nobody is asked.
    s.hasPassword = ini.contains(QStringLiteral("Password"));
    // Not trimmed like the others, since spaces may belong to the password.
    s.password = ini.value(QStringLiteral("Password")).toString();
    s.station = ini.value(QStringLiteral("Station")).toString().trimmed();
    s.tlsCa = ini.value(QStringLiteral("TlsCa")).toString().trimmed();
    bool portOk = false;
    s.port = port.toInt(&portOk);
    if (s.host.isEmpty() || s.database.isEmpty() || s.user.isEmpty())
        out.error = QStringLiteral("%1 does not name the site archive: its [Site] group needs Host, Database and User")
                        .arg(file);
    else if (!portOk || s.port < 1 || s.port > 65535)
        out.error = QStringLiteral("%1: Port is not a port number (1 to 65535)").arg(file);
    else if (!IsPlainSqlName(s.database))
        out.error = QStringLiteral("%1: Database may hold only letters, digits and '_'").arg(file);
    else if (!s.station.isEmpty() && !IsStationName(s.station))
        out.error =
            QStringLiteral("%1: Station may hold only letters, digits, '.', '_' and '-' (64 at most)").arg(file);
    else if (s.tlsCa.contains(u';') || (!s.tlsCa.isEmpty() && !QFileInfo(s.tlsCa).isFile()))
        out.error = QStringLiteral("%1: TlsCa names no certificate file (or one with ';' in its name)").arg(file);
    else
        out.settings = s;
    return out;
}

bool CompletePassword(SiteSettings& s, const PasswordPrompt& ask)
{
    if (s.hasPassword)
        return true;
    // Without a prompt function the result is the same as a cancelled one: false, with the
    // settings left untouched.
    const auto given = ask ? ask(QStringLiteral("Password of %1 on %2: ").arg(s.user, s.host)) : std::nullopt;
    if (!given)
        return false;
    s.password = *given;
    s.hasPassword = true;
    return true;
}

} // namespace myrk5
