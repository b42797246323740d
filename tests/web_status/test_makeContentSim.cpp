#include <QHostAddress>
#include <QRegularExpression>

#include "maintenance/DiskSpace.h"
#include "maintenance/modCheckSpace.h"
#include "shared_state/RoleState.h"
#include "tests/standby_engine/StandbySimTest.h"
#include "web_status/makeContent.h"

// The mirror's page against the simulated primary: the tablespace rows come from the primary's
// real query, and a critical tablespace or a full recycle bin is mailed as the check mails it.
namespace {

class MirrorPageSimTest : public StandbySimTest {
  protected:
    MirrorPageSimTest() {
        modCheckSpace::setMailSender(
            [this](const QString& subject, const QString&) { mails << subject; });
        diskspace::setDiskSource(
            [](const QString&) -> std::optional<std::vector<diskspace::DiskFigure>> {
                return std::vector<diskspace::DiskFigure>{{"/", 1024.0 * 1024 * 1024, 0}};
            });
        for (auto& row : modCheckSpace::ts_info) row.fill(QVariant());
        for (const char* name : {"/web/mirror.htm", "/web/primary.htm"}) {
            QFile file(pair.folder.path() + name);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("*tablespace*");
        }
    }
    ~MirrorPageSimTest() override {
        modCheckSpace::setMailSender({});
        diskspace::setDiskSource({});
    }
    // The page of the mirror, its space figures measured afresh.
    static QString mirrorPage() {
        modWebServer::forgetSpaceFigures();
        return pageAs("MIRROR");
    }
    // The page of this host once it holds `role` (applied as a load applies it).
    static QString pageAs(const QString& role) {
        g::Config.ROLE = role;
        RoleState::applied(role);
        mainState().lbl_ROLE.setCaption(role);
        return QString::fromUtf8(modWebServer::makeContent(mainState(),
                                                           QHostAddress(QHostAddress::LocalHost),
                                                           modWebServer::CommandRight::Granted));
    }

    QStringList mails;
};

}  // namespace

TEST_F(MirrorPageSimTest, TablespacesOfThePrimaryWithTheirMails) {
    ASSERT_TRUE(simctl({"sql", "PRIM", "DELETE FROM dba_free_space"}));
    modACC::ACC_Do("insert into TS values ('USERS', 0, 0, 1000)");
    modACC::ACC_Do("insert into HDD values ('LOCAL', '/', 0, 0, 1000)");

    const QString page = mirrorPage();
    static const QRegularExpression row(
        "<b>&nbsp;([A-Z]+)</b></font></td>\r\n<td width=270><img alt='\\1 size: [0-9,]+ MB "
        "avail: 0 MB' border=0 src=(b_[a-z]+\\.jpg) width=([0-9]+) height=10>");
    QStringList names;
    for (auto rows = row.globalMatch(page); rows.hasNext();) {
        const auto match = rows.next();
        names << match.captured(1);
        // Nothing free anywhere: full bars, yellow.
        EXPECT_EQ(match.captured(2), "b_yellow.jpg") << match.captured(1).toStdString();
        EXPECT_EQ(match.captured(3), "200");
    }
    EXPECT_TRUE(names.contains("USERS")) << page.toStdString();
    EXPECT_TRUE(names.contains("SYSTEM"));
    EXPECT_TRUE(functionLog().contains("Tablespace USERS <= 1000 MB !!!!!!"));
    EXPECT_TRUE(mails.contains("Tablespace USERS critical size")) << mails.join("; ").toStdString();
    EXPECT_TRUE(mails.contains("Free diskspace on / critical"));
    mails.clear();

    // A full recycle bin skips the tablespaces, with its mail.
    ASSERT_TRUE(simctl({"sql", "PRIM",
                        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < "
                        "5001) INSERT INTO dba_recyclebin(OWNER, OBJECT_NAME) SELECT 'SCOTT', "
                        "'BIN$' || x FROM n"}));
    // The count itself asks the operator to clear the bin: the page carries the question.
    const QString skipped = mirrorPage();
    EXPECT_TRUE(skipped.startsWith("- SKIPPED -\r\n\r\n\r\n<script language='JavaScript'>"));
    EXPECT_TRUE(
        skipped.contains("confirm('Recyclebin more than 5000 objects!. Clear recyclebin!');"));
    EXPECT_TRUE(mails.contains("Clear recyclebin! Run PurgeRecyclebin! Can't check tablespace!"))
        << mails.join("; ").toStdString();
    EXPECT_FALSE(mails.contains("Tablespace USERS critical size"));
}

// The tablespace rows are those measured in the role the host holds now. After a failover the
// new primary measures none (they are checked from the mirror host): its page shows none of
// those it measured as the mirror. Back in the mirror role, a check that gets no answer shows
// none of the earlier mirror role's either.
TEST_F(MirrorPageSimTest, TablespacesMeasuredInAnotherRoleAreNotShown) {
    const QString asMirror = mirrorPage();
    ASSERT_TRUE(asMirror.contains("<b>&nbsp;SYSTEM</b>")) << asMirror.toStdString();
    // The template's line, the tablespace rows, is empty.
    const QString asPrimary = pageAs("PRIMARY");
    EXPECT_TRUE(asPrimary.startsWith("\r\n")) << asPrimary.toStdString();
    EXPECT_TRUE(functionLog().contains("Check tablespace only from MIRROR"));

    ASSERT_TRUE(simctl({"fault", "PRIM", "down"}));
    const QString mirrorAgain = pageAs("MIRROR");
    EXPECT_TRUE(mirrorAgain.startsWith("\r\n")) << mirrorAgain.toStdString();
}
