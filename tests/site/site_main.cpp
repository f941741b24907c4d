// The site archive's tests: one program, one throwaway MariaDB server for all of them.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "tests/factory/dbserver.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new myrk5::test::MariaDbEnvironment);
    return RUN_ALL_TESTS();
}
