// A second start brings the running window to the front.
#include <QFile>
#include <QSignalSpy>
#include <QUuid>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/raiseonrequest.h"
#include "appcore/singleinstance.h"
#include "tests/common/testutil.h"

TEST(RaiseOnRequest, ASecondCopysRequestRaisesTheWindow)
{
    // The random name gives each run its own request file, so tests running at once cannot raise
    // each other's window.
    const QString name = QStringLiteral("myrk5-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QWidget window;
    window.show();
    window.showMinimized();
    auto* raise = new myrk5::RaiseOnRequest(&window, name);
    QSignalSpy raised(raise, &myrk5::RaiseOnRequest::raised);
    // Two rounds, because handling one request must leave the object ready to notice the next one
    // under the same name.
    for (int i = 1; i <= 2; ++i) {
        ASSERT_TRUE(myrk5::RequestRaise(name));
        ASSERT_TRUE(myrk5::test::WaitUntil([&] { return raised.count() == i; })) << "request " << i;
    }
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    QFile::remove(myrk5::RaiseRequestPath(name));
}
