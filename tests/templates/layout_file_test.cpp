#include "layout_file.h"

#include <gtest/gtest.h>

namespace {

using templates::parseLayout;

TEST(LayoutFile, ReadsFieldsTagsRowsAndDirectives) {
    const char* text =
        "# a comment\n"
        "  # an indented comment\n"
        "\n"
        "flavor dbase3\r\n"
        "output none\n"
        "memo demo.dbt\n"
        "field codigo C 6\n"
        "field monto N 17 2\n"
        "field fecha D\n"
        "field activo L\n"
        "field notas M\n"
        "tag x1 codigo\n"
        "utag x2 upper(codigo) + dtos(fecha)\n"
        "row AB # c|12.50|20240131|T|texto libre\n"
        "row Z\n";
    auto r = parseLayout("demo", text, "demo.txt");
    ASSERT_TRUE(r.isOk()) << r.status().message();
    const auto& l = r.value();
    EXPECT_EQ(l.name, "DEMO");
    EXPECT_EQ(l.flavor, storage::Flavor::DBase3);
    EXPECT_FALSE(l.output.has_value());
    EXPECT_FALSE(l.indexName().has_value());  // nothing is written for output none
    EXPECT_EQ(l.memoName, "demo.dbt");
    const storage::Layout want = {{"CODIGO", 'C', 6, 0},
                                  {"MONTO", 'N', 17, 2},
                                  {"FECHA", 'D', 8, 0},
                                  {"ACTIVO", 'L', 1, 0},
                                  {"NOTAS", 'M', 10, 0}};
    EXPECT_EQ(l.fields, want);
    ASSERT_EQ(l.tags.size(), 2u);
    EXPECT_EQ(l.tags[0].name, "x1");
    EXPECT_EQ(l.tags[0].expression, "codigo");
    EXPECT_FALSE(l.tags[0].unique);
    EXPECT_EQ(l.tags[1].expression, "upper(codigo) + dtos(fecha)");
    EXPECT_TRUE(l.tags[1].unique);
    ASSERT_EQ(l.rows.size(), 2u);
    // "#" inside a row is data, not a comment.
    EXPECT_EQ(l.rows[0][0], expr::Value("AB # c"));
    EXPECT_EQ(l.rows[0][1], expr::Value(*expr::Decimal::parse("12.50")));
    EXPECT_EQ(l.rows[0][2], expr::Value(*expr::Date::fromYmd(2024, 1, 31)));
    EXPECT_EQ(l.rows[0][3], expr::Value(true));
    EXPECT_EQ(l.rows[0][4], expr::Value("texto libre"));
    // A short row is completed with the blank values of the missing fields.
    EXPECT_EQ(l.rows[1][0], expr::Value("Z"));
    EXPECT_EQ(l.rows[1][1], expr::Value(expr::Decimal()));
    EXPECT_EQ(l.rows[1][2], expr::Value(expr::Date()));
    EXPECT_EQ(l.rows[1][3], expr::Value(false));
    EXPECT_EQ(l.rows[1][4], expr::Value(""));
}

TEST(LayoutFile, DefaultsToAnOrgTemplateWithItsIndex) {
    auto r = parseLayout("ICDEMO", "field codigo C 5\ntag icdemox1 codigo\n", "ICDEMO.txt");
    ASSERT_TRUE(r.isOk()) << r.status().message();
    EXPECT_EQ(r.value().flavor, storage::Flavor::FoxPro2);
    EXPECT_EQ(r.value().output, std::optional<std::string>("ICDEMO.ORG"));
    EXPECT_EQ(r.value().indexName(), std::optional<std::string>("ICDEMO.CDX"));

    auto none =
        parseLayout("ICDEMO", "index none\nfield codigo C 5\ntag icdemox1 codigo\n", "ICDEMO.txt");
    ASSERT_TRUE(none.isOk());
    EXPECT_FALSE(none.value().indexName().has_value());
    EXPECT_EQ(none.value().tags.size(), 1u);  // still listed for the reindexing

    auto dbf =
        parseLayout("FORMATOS", "output FORMATOS.DBF\nfield c C 5\ntag fx1 c\n", "FORMATOS.txt");
    ASSERT_TRUE(dbf.isOk());
    EXPECT_EQ(dbf.value().indexName(), std::optional<std::string>("FORMATOS.CDX"));
}

TEST(LayoutFile, RejectsFaultsWithFileAndLine) {
    struct Case {
        const char* text;
        const char* where;  // expected start of the message
    };
    const Case cases[] = {
        {"field a C 5\nfeld b C 5\n", "t.txt:2:"},           // unknown statement
        {"flavor clipper\nfield a C 5\n", "t.txt:1:"},       // unknown flavor
        {"field a X 5\n", "t.txt:1:"},                       // unknown type
        {"field a C\n", "t.txt:1:"},                         // text without width
        {"field a C 255\n", "t.txt:1:"},                     // text too wide
        {"field a N 4 3\n", "t.txt:1:"},                     // decimals do not fit
        {"field a D 10\n", "t.txt:1:"},                      // a date is 8 wide
        {"field a C 5\nfield A C 3\n", "t.txt:2:"},          // duplicate field
        {"field nombre_largo C 5\n", "t.txt:1:"},            // more than 10 characters
        {"field a C 2\nrow ABC\n", "t.txt:2:"},              // text wider than its field
        {"field a C 2\nrow A|B\n", "t.txt:2:"},              // more values than fields
        {"field a N 4 2\nrow 100\n", "t.txt:2:"},            // 100.00 needs six positions
        {"field a N 4\nrow doce\n", "t.txt:2:"},             // not a number
        {"field a D\nrow 20240230\n", "t.txt:2:"},           // no such date
        {"field a L\nrow S\n", "t.txt:2:"},                  // logicals are T or F
        {"field a C 5\ntag x1 a + b\n", "t.txt:2:"},         // tag names no field
        {"field a C 5\ntag x1 a\nutag X1 a\n", "t.txt:3:"},  // duplicate tag
        {"field a C 5\ntag x1\n", "t.txt:2:"},               // tag without expression
        {"field a C 5\nmemo a.fpt\n", "t.txt:2:"},           // memo name without memo
        {"field a C 5\noutput ../a.ORG\n", "t.txt:2:"},      // output leaves the folder
        {"# only a comment\n", "t.txt:"},                    // no field
    };
    for (const auto& c : cases) {
        auto r = parseLayout("T", c.text, "t.txt");
        ASSERT_FALSE(r.isOk()) << c.text;
        EXPECT_EQ(r.status().code(), storage::Code::Invalid) << c.text;
        EXPECT_EQ(r.status().message().rfind(c.where, 0), 0u)
            << c.text << " -> " << r.status().message();
    }
}

TEST(LayoutFile, CountsCharactersNotBytesAgainstTheWidth) {
    // "Depósito" is 8 characters, 9 bytes in UTF-8: it fits C(8).
    auto r = parseLayout("T", "field a C 8\nrow Depósito\n", "t.txt");
    ASSERT_TRUE(r.isOk()) << r.status().message();
    EXPECT_EQ(r.value().rows[0][0], expr::Value("Depósito"));
}

}  // namespace
