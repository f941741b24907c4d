#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace myrk5 {

namespace {

QString Decode(const QByteArray& bytes, bool cut)
{
    if (const auto bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom); // skips the BOM
        return decoder.decode(bytes);
    }
    // A character cut at the size limit is not bad UTF-8: keep the decoder stateful then.
    QStringDecoder utf8(QStringConverter::Utf8,
                        cut ? QStringConverter::Flag::Default : QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

QString Elided(const QString& s)
{
    constexpr qsizetype kShown = 40;
    return s.size() <= kShown ? s : s.left(kShown) + QStringLiteral("...");
}

} // namespace

QStringList SettingsLines(const QByteArray& bytes)
{
    const bool cut = bytes.size() > kMaxSettingsFileBytes;
    const QString text = Decode(cut ? bytes.left(kMaxSettingsFileBytes) : bytes, cut);
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n && !cut)
        lines << text.mid(start);
    return lines;
}

std::optional<QStringList> ReadSettingsLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte more than the limit tells SettingsLines that the file was cut.
    return SettingsLines(file.read(kMaxSettingsFileBytes + 1));
}

QString SettingsValue(const QStringList& lines, const QString& key)
{
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && QStringView(line).left(eq).compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

int ParseReadDelay(const QString& value)
{
    const QString t = value.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t.at(i) == u'+' || t.at(i) == u'-'))
        negative = t.at(i++) == u'-';
    if (i == t.size())
        return 0;
    int v = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        if (c < u'0' || c > u'9')
            return 0;
        // Saturate instead of overflowing; the digits must still all be checked.
        v = std::min(v * 10 + (c - u'0'), kMaxReadDelay + 1);
    }
    if (negative)
        return 0;
    return std::min(v, kMaxReadDelay);
}

Settings FactorySettings(const QStringList& lines)
{
    const auto value = [&](const char* key) { return SettingsValue(lines, QLatin1String(key)); };
    Settings s;
    s.source = SettingsSource::Factory;
    s.TestMemoryMode = value("TestMemoryMode") == u"True";
    s.ExtendedConfig = value("ExtendedConfig") == u"True";
    s.FactoryMode = s.ExtendedConfig;
    s.dbServer = value("Server");
    s.dbPort = value("Port");
    s.dbName = value("Database");
    s.dbUser = value("UserName");
    s.dbPassword = value("Password");
    s.readDelay = ParseReadDelay(value("ReadDelay"));
    s.DatabaseMode = !s.dbServer.isEmpty() && !s.dbPort.isEmpty() && !s.dbName.isEmpty() && !s.dbUser.isEmpty() &&
        !s.dbPassword.isEmpty();
    // An empty value counts as no value, so only a wrong text earns a warning.
    const QString guard = value("EraseGuard").trimmed();
    if (!guard.isEmpty() && !ParseEraseGuard(guard.toStdString(), s.EraseGuard)) {
        s.EraseGuardWarning =
            QStringLiteral("EraseGuard value \"%1\" in %2 is not six hex digits; using %3.")
                .arg(Elided(guard), QLatin1String(FACTORY_FILE), QLatin1String(kDefaultEraseGuardText));
    }
    return s;
}

Settings UserSettings(const QStringList& lines)
{
    Settings s;
    s.source = SettingsSource::User;
    s.ExtendedConfig = SettingsValue(lines, QStringLiteral("ExtendedConfig")) == u"1";
    s.AllowReset = SettingsValue(lines, QStringLiteral("AllowReset")) == u"1";
    return s;
}

QStringList SettingsFolders(const QString& programDir)
{
    QStringList folders {programDir};
#if defined(Q_OS_LINUX)
    folders << QStringLiteral("/etc/myrk5");
#endif
    return folders;
}

QString SettingsFolder(const QStringList& folders)
{
    for (const QString& folder : folders) {
        const QDir dir(folder);
        if (QFileInfo(dir.filePath(QLatin1String(FACTORY_FILE))).isFile() ||
            QFileInfo(dir.filePath(QLatin1String(USER_FILE))).isFile())
            return folder;
    }
    return folders.value(0);
}

QString FactoryFilePath(const QString& programDir)
{
    return QDir(SettingsFolder(SettingsFolders(programDir))).filePath(QLatin1String(FACTORY_FILE));
}

Settings ReadSettings(const QString& programDir)
{
    // Beside the program first; an installed program's files may be in /etc/myrk5.
    const QDir dir(SettingsFolder(SettingsFolders(programDir)));
    const QString factory = dir.filePath(QLatin1String(FACTORY_FILE));
    if (QFileInfo(factory).isFile()) {
        // A factory file that cannot be opened leaves every mode off, as a read error would.
        const auto lines = ReadSettingsLines(factory);
        return lines ? FactorySettings(*lines) : Settings {};
    }
    const QString user = dir.filePath(QLatin1String(USER_FILE));
    if (QFileInfo(user).isFile()) {
        const auto lines = ReadSettingsLines(user);
        return lines ? UserSettings(*lines) : Settings {};
    }
    return {};
}

QString ModeText(const Settings& s)
{
    if (s.source == SettingsSource::Factory && (s.FactoryMode || s.DatabaseMode))
        return s.FactoryMode ? ChordModeText(s) : QStringLiteral("Database Mode");
    if (s.source == SettingsSource::User && s.ExtendedConfig)
        return QStringLiteral("User Extended");
    if (s.source == SettingsSource::User && s.AllowReset)
        return QStringLiteral("User Reset");
    // No file, or a factory file that enables nothing: the program runs in user mode and says so.
    return QStringLiteral("User Mode");
}

QString ChordModeText(const Settings& s)
{
    if (!s.DatabaseMode)
        return QStringLiteral("Factory Mode");
    return s.TestMemoryMode ? QStringLiteral("Factory-Database-Test Mode") : QStringLiteral("Factory-Database Mode");
}

} // namespace myrk5
