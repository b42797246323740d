#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>

#include "web_status/TemplateReader.h"

// The web folder the build stages into the program folder: templates the reader keeps intact,
// with every placeholder and command, and the pictures they name.

namespace {

const QString kWeb = QStringLiteral(DUPLANEXIS_STAGED_APP_DIR) + "/web/";

QByteArray contents(const QString& name) {
    QFile file(kWeb + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(WebFolder, TemplatesSurviveTheReaderWithEveryPlaceholder) {
    const QStringList common = {
        "*build*",   "*active*",      "*role*",      "*sid*",        "*my_task*",  "*host*",
        "*mla*",     "*pla*",         "*lca*",       "*mom*",        "*col_mom*",  "*pom*",
        "*col_pom*", "*role_switch*", "*log*",       "*tablespace*", "*hddspace*", "*schedule*",
        "*service*", "*parameters*",  "*last_error*"};
    for (const char* name : {"mirror.htm", "primary.htm"}) {
        SCOPED_TRACE(name);
        const QByteArray bytes = contents(name);
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_FALSE(bytes.contains(',')) << "a comma would become a line break";
        EXPECT_FALSE(bytes.contains('"')) << "a double quote would be dropped";
        // Read as the page builder reads it: the same lines, each ended by CR LF.
        QString expected;
        for (const QByteArray& line : bytes.split('\n').mid(0, bytes.count('\n')))
            expected += QString::fromUtf8(line).trimmed() + "\r\n";
        EXPECT_EQ(templatereader::itemsOf(bytes), expected);
        for (const QString& placeholder : common)
            EXPECT_TRUE(bytes.contains(placeholder.toUtf8())) << placeholder.toStdString();
        EXPECT_TRUE(bytes.contains("href=?refresh"));
    }
    const QByteArray mirror = contents("mirror.htm");
    EXPECT_TRUE(mirror.contains("*recover_time*"));
    for (const char* command : {"?lca", "?mla", "?pla", "?switch", "?ro", "?clear_bin", "?copy_arc",
                                "?recover", "?filesync"})
        EXPECT_TRUE(mirror.contains(QByteArray("*command_link*=") + command + "*command_key* "))
            << command;
    EXPECT_TRUE(mirror.contains(">open mirror readonly</a>"));
    EXPECT_TRUE(mirror.contains("*commands_note*"));
}

TEST(WebFolder, EveryPictureNamedIsThereAndReadable) {
    QStringList named = {"b_green.jpg", "b_red.jpg", "b_yellow.jpg"};
    static const QRegularExpression picture("(?:src|href)=([A-Za-z0-9_]+\\.(?:jpg|gif|ico))");
    for (const char* name : {"mirror.htm", "primary.htm"}) {
        auto matches = picture.globalMatch(QString::fromUtf8(contents(name)));
        while (matches.hasNext()) named << matches.next().captured(1);
    }
    EXPECT_TRUE(named.contains("favicon.ico"));
    named.removeDuplicates();
    for (const QString& name : named) {
        SCOPED_TRACE(name.toStdString());
        QImageReader reader(kWeb + name);
        EXPECT_EQ(reader.format(), name.endsWith(".ico") ? "ico" : "jpeg");
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_LE(QFileInfo(kWeb + name).size(), 8 * 1024);
    }
    // The three bars differ in colour: green, red and yellow at their middle.
    const auto middle = [](const char* name) {
        const QImage image(kWeb + name);
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    EXPECT_GT(middle("b_green.jpg").green(), middle("b_green.jpg").red() + 60);
    EXPECT_GT(middle("b_red.jpg").red(), middle("b_red.jpg").green() + 60);
    EXPECT_GT(middle("b_yellow.jpg").green(), middle("b_yellow.jpg").blue() + 60);
    EXPECT_GT(middle("b_yellow.jpg").red(), middle("b_yellow.jpg").blue() + 60);
}
