#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryFile>

#include "web_status/PageText.h"
#include "web_status/Placeholders.h"
#include "web_status/TemplateReader.h"

// How values are written into the page, how templates are read and how placeholders are
// filled, each on its own.

TEST(PageText, HtmlEscapingLeavesNoMarkupAndNoWayOutOfAnAttribute) {
    EXPECT_EQ(pagetext::htmlEscaped("<script>alert('x')</script> & \"q\""),
              "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;");
    EXPECT_EQ(pagetext::htmlEscaped("&amp;"), "&amp;amp;");
    EXPECT_EQ(pagetext::htmlEscaped(QString::fromUtf8("Größe 5 MB")),
              QString::fromUtf8("Größe 5 MB"));
}

TEST(PageText, ScriptStringsCannotEndTheStringOrTheScript) {
    const struct {
        QString text, escaped;
    } cases[] = {
        {"ORA-01157: cannot identify/lock data file 5",
         "ORA-01157: cannot identify/lock data file 5"},
        {"it's", "it\\u0027s"},
        {"say \"x\"", "say \\u0022x\\u0022"},
        {"a\\b", "a\\u005cb"},
        {"one\r\ntwo", "one\\u000d\\u000atwo"},
        {"</script><b>", "\\u003c/script\\u003e\\u003cb\\u003e"},
        {"x & y", "x \\u0026 y"},
        {QString::fromUtf8("line\u2028sep ä"), "line\\u2028sep \\u00e4"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pagetext::scriptString(c.text), c.escaped) << c.text.toStdString();
}

// The newest lines of a log, whole, within a number of lines and of characters.
TEST(PageText, LeadingLinesAreWholeAndBounded) {
    const struct {
        QString text;
        qsizetype lines, chars;
        QString kept;
    } cases[] = {
        {"c\nb\na\n", 2, 100, "c\nb\n"},
        {"c\nb\na\n", 5, 100, "c\nb\na\n"},
        {"ccc\nbbb\na\n", 5, 7, "ccc\n"},  // "bbb\n" would end past 7 characters
        {"ccc\nbbb\na\n", 5, 8, "ccc\nbbb\n"},
        {"cccccccc\nb\n", 5, 4, "cccc"},  // a first line too long is cut
        {"c\nb", 5, 100, "c\nb"},         // a last line without its line end
        {"", 5, 100, ""},
        {"c\nb\n", 0, 100, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pagetext::leadingLines(c.text, c.lines, c.chars), c.kept)
            << c.text.toStdString() << " " << c.lines << " " << c.chars;
}

TEST(PageText, NumbersAreGroupedAndRoundedTheSameOnEveryLocale) {
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {0, 0, "0"},
        {999, 0, "999"},
        {1000, 0, "1,000"},
        {1234567, 0, "1,234,567"},
        {1234.5, 0, "1,235"},  // a half away from zero, as a display format rounds
        {2.5, 0, "3"},
        {-1234.5, 0, "-1,235"},
        {-0.2, 0, "0"},
        {12.34, 1, "12.3"},
        {9.96, 1, "10.0"},
        {0.04, 1, "0.0"},
        {1234567.25, 1, "1,234,567.3"},
        {100, 1, "100.0"},
    };
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany),
                                  QLocale(QLocale::French, QLocale::France)}) {
        QLocale::setDefault(locale);
        for (const auto& c : cases)
            EXPECT_EQ(pagetext::groupedNumber(c.value, c.decimals), c.text)
                << c.value << " in " << locale.name().toStdString();
    }
    QLocale::setDefault(QLocale::c());
}

TEST(PageText, BarWidthsRoundHalvesToEven) {
    const struct {
        double value;
        long long whole;
    } cases[] = {{0, 0},       {0.5, 0},     {1.5, 2},     {2.5, 2},   {100.5, 100},
                 {101.5, 102}, {100.4, 100}, {100.6, 101}, {200, 200}, {199.99, 200}};
    for (const auto& c : cases) EXPECT_EQ(pagetext::halfEven(c.value), c.whole) << c.value;
}

TEST(TemplateReader, ItemsEndAtCommasAndLineEnds) {
    const struct {
        const char* bytes;
        const char* page;
    } cases[] = {
        {"<p>plain</p>", "<p>plain</p>\r\n"},
        {"<p>plain</p>\n", "<p>plain</p>\r\n"},
        {"one\r\ntwo\n", "one\r\ntwo\r\n"},
        {"first, second", "first\r\nsecond\r\n"},  // a comma and a blank: two lines
        {"    indented", "indented\r\n"},          // blanks before an item are skipped
        {"a\n\nb", "a\r\n\r\nb\r\n"},              // an empty line is an empty item
        {"a,", "a\r\n\r\n"},                       // a comma that ends a line leaves an empty item
        {"a,\nb", "a\r\n\r\nb\r\n"},
        {"<a href=\"x,y\">", "<a href=\"x\r\ny\">\r\n"},  // a quote inside an item is kept
        {"\"quoted, kept\" rest,next", "quoted, kept\r\nnext\r\n"},
        {"\"across\nlines\"", "across\nlines\r\n"},
        {"\"unclosed", "unclosed\r\n"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(templatereader::itemsOf(c.bytes), QString::fromUtf8(c.page)) << c.bytes;
}

TEST(TemplateReader, MissingTemplateGivesNothingAndLargeOneIsCut) {
    EXPECT_EQ(templatereader::readTemplate("/nonexistent/mirror.htm"), "");
    QTemporaryFile big;
    ASSERT_TRUE(big.open());
    const QByteArray line(1023, 'x');
    for (int i = 0; i < 1100; ++i) big.write(line + "\n");
    big.flush();
    const QString page = templatereader::readTemplate(big.fileName());
    EXPECT_EQ(page.count("\r\n"), 1024);
}

TEST(Placeholders, OnePassOverTheTemplate) {
    const std::vector<placeholders::Fill> fills = {
        {"*a*", "[*b*]"}, {"*b*", "B"}, {"*role*", "R"}, {"*role_switch*", "W"}};
    const struct {
        QString page, filled;
    } cases[] = {
        {"*a* *b*", "[*b*] B"},  // an inserted value is not searched again
        {"*b**b*", "BB"},
        {"*role* *role_switch*", "R W"},
        {"*B* *b", "*B* *b"},  // case-sensitive; an unclosed name stays
        {"**b*", "*B"},
        {"no placeholder", "no placeholder"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(placeholders::filled(c.page, fills), c.filled) << c.page.toStdString();
}

TEST(Placeholders, ReadOnlyCaptionsTurnIntoTheWayBack) {
    EXPECT_EQ(placeholders::withStandbyCaptions(
                  "<a title='Switch the mirror to readonly'>open mirror readonly</a>"),
              "<a title='Switch the mirror to standby'>switch mirror back to standby "
              "(mounted)</a>");
}
