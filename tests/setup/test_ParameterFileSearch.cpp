// The search for parameter files below the Oracle home's top folders.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "setup/ParameterFileSearch.h"

namespace {

void touch(const QString& path) {
    QDir().mkpath(path.section('/', 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(ParameterFileSearch, MatchesDepthFirstAndEndsOnLinkLoops) {
    QTemporaryDir dir;
    const QString view = dir.path() + "/u01";
    for (const char* name :
         {"app/dbs/init.ora", "app/dbs/INITORCL.ORA", "app/dbs/init.ora.1234",
          "app/dbs/initxyz.ora", "app/dbs/spfileORCL.ora", "a/init.ora/x.txt", "b.txt"})
        touch(view + "/" + name);
    // A link back up the tree would make the walk go round for ever if it were followed.
    ASSERT_TRUE(QFile::link(view, view + "/app/loop"));
    ASSERT_TRUE(QFile::link(view + "/app/dbs/init.ora", view + "/linked_init.ora"));
    const QStringList found = ParameterFileSearch::search("/u01", view, "orcl");
    EXPECT_EQ(found, QStringList({"/u01/linked_init.ora", "/u01/a/init.ora/x.txt",
                                  "/u01/app/dbs/INITORCL.ORA", "/u01/app/dbs/init.ora",
                                  "/u01/app/dbs/init.ora.1234"}));
}

TEST(ParameterFileSearch, BoundedByDepthAndEntries) {
    QTemporaryDir dir;
    touch(dir.path() + "/a/b/c/init.ora");
    EXPECT_TRUE(ParameterFileSearch::search("/", dir.path(), "X", {2, 1000}).isEmpty());
    EXPECT_EQ(ParameterFileSearch::search("/", dir.path(), "X", {3, 1000}),
              QStringList({"/a/b/c/init.ora"}));
    EXPECT_TRUE(ParameterFileSearch::search("/", dir.path(), "X", {3, 2}).isEmpty());
    EXPECT_TRUE(ParameterFileSearch::search("/", dir.path() + "/none", "X").isEmpty());
}

}  // namespace
