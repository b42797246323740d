// The net service block and the check for a file that already holds it.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "setup/TnsNames.h"

namespace {

TEST(TnsNames, BlockOfEachHostBlankForBlank) {
    const TnsNames::Entries e{"LOCAL",    "REMOTE",   "PUBLIC", "10.0.0.1",
                              "10.0.0.2", "10.0.0.9", "ORCL"};
    const QDateTime moment(QDate(2026, 12, 14), QTime(9, 5, 7));
    const QString expected =
        "\n\n# --- Duplanexis >>> PRIMARY >>> 2026-12-14 09:05:07\n\n"
        "LOCAL =\n  (DESCRIPTION = \n    (ADDRESS_LIST = \n"
        "      (ADDRESS = (PROTOCOL = TCP)(HOST = 10.0.0.1)(PORT = 1521))\n    ) \n"
        "   (CONNECT_DATA = \n      (SERVICE_NAME = ORCL) \n    ) \n   ) \n\n"
        "REMOTE =\n  (DESCRIPTION = \n    (ADDRESS_LIST = \n"
        "      (ADDRESS = (PROTOCOL = TCP)(HOST = 10.0.0.2)(PORT = 1521))\n    ) \n"
        "    (CONNECT_DATA = \n      (SERVICE_NAME = ORCL) \n    ) \n  ) \n\n"
        "PUBLIC =\n  (DESCRIPTION = \n    (ADDRESS_LIST = \n"
        "      (ADDRESS = (PROTOCOL = TCP)(HOST = 10.0.0.9)(PORT = 1521))\n    ) \n"
        "    (CONNECT_DATA = \n      (SERVICE_NAME = ORCL) \n    ) \n  ) \n\n"
        "# --- End Duplanexis \n\n";
    EXPECT_EQ(TnsNames::block(e, true, moment), expected);
    QString mirror = expected;
    mirror.replace("PRIMARY >>> 2026", "MIRROR >>>2026");
    EXPECT_EQ(TnsNames::block(e, false, moment), mirror);
}

TEST(TnsNames, AlreadyModifiedComparesWithoutRegardToCase) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/tnsnames.ora";
    struct Case {
        const char* content;
        const char* local;
        const char* remote;
        bool modified;
    };
    for (const Case& c : std::vector<Case>{{"LOCAL =\n", "LOCAL", "REMOTE", true},
                                           {"local =\n", "Local", "REMOTE", true},
                                           {"x = (HOST = localhost)\n", "LOCAL", "REMOTE", true},
                                           {"PUBLIC =\n", "LOCAL", "REMOTE", false},
                                           {"remote=\n", "LOCAL", "remote", true},
                                           {"", "LOCAL", "REMOTE", false}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        EXPECT_EQ(TnsNames::alreadyModified(path, c.local, c.remote), c.modified) << c.content;
    }
    EXPECT_FALSE(TnsNames::alreadyModified(dir.path() + "/missing", "LOCAL", "REMOTE"));
}

}  // namespace
