#include "device/wording.h"

namespace myrk5 {

QString Counted(qint64 n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

QString WithArticle(const QString& name, bool capital)
{
    // By the letter, as the names read aloud: every model name starts with a word, not an initialism.
    const bool vowel = !name.isEmpty() && QStringLiteral("AEIOU").contains(name.front().toUpper());
    const QString article = vowel ? QStringLiteral("an") : QStringLiteral("a");
    return (capital ? article.left(1).toUpper() + article.mid(1) : article) + u' ' + name;
}

} // namespace myrk5
