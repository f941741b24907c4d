/*
 * Checks the English built around counts and model names: the singular for 1 and the plural for 0,
 * 2 and 16, "a" or "an" before a model, and the opening of the text for a device that cannot be
 * opened. The last test walks ModelTable, so a model added there is tested without a new entry
 * here.
 */
#include <gtest/gtest.h>

#include "device/session.h"
#include "device/wording.h"

using namespace myrk5;

TEST(Wording, CountsAndArticlesReadAsEnglish)
{
    struct Count {
        qint64 n;
        const char* text;
    };
    for (const Count& c :
         {Count {0, "0 devices"}, Count {1, "1 device"}, Count {2, "2 devices"}, Count {16, "16 devices"}})
        EXPECT_EQ(Counted(c.n, "device", "devices").toStdString(), c.text);
    struct Article {
        const char* name;
        bool capital;
        const char* text;
    };
    for (const Article& a : {Article {"ZELTA 5", false, "a ZELTA 5"}, Article {"ORVEX 5x", false, "an ORVEX 5x"},
                             Article {"ORVEX 5", true, "An ORVEX 5"}, Article {"LUMEDA X", true, "A LUMEDA X"}})
        EXPECT_EQ(WithArticle(QString::fromLatin1(a.name), a.capital).toStdString(), a.text);
}

// The message for a device that cannot be opened starts with the model's article.
TEST(Wording, CannotOpenTextTakesTheModelsArticle)
{
    for (const ModelInfo& m : ModelTable()) {
        SCOPED_TRACE(m.name);
        const UnopenedDevice d {m, hid::DeviceInfo {}, QStringLiteral("Permission denied")};
        const QString text = CannotOpenText(d);
        const QString name = QString::fromLatin1(m.name);
        // The expected article depends on an initial O alone; a model whose name starts with
        // another vowel sound needs this condition widened.
        EXPECT_TRUE(text.startsWith((name.startsWith(u'O') ? "An " : "A ") + name + " is attached"))
            << text.toStdString();
    }
}
