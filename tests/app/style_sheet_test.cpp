// The style sheet: its assembly from the resources and the variable substitution.
#include "app/style_sheet.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Checks the style sheet from three sides: the assembled result, the resources it is built from,
// and the substitution on its own. The first test loads the sheet and then reads the shared copy,
// in that order. The second compares the names defined in the token resource with the tokens found
// in the other six, and the last feeds small variable blocks straight to applyStyleVariables.
TEST(StyleSheet, AssemblesTheResourcesWithEveryTokenReplaced) {
    loadStyleSheet();
    const QString sheet = sharedStyleSheet();
    EXPECT_TRUE(sheet.startsWith("/* Design tokens")) << sheet.left(80).toStdString();
    EXPECT_TRUE(sheet.contains("background-color: rgb(42, 42, 42);"));
    EXPECT_TRUE(sheet.contains("QScrollBar base style for both vertical and horizontal"));
    // The variable block stays in the assembled sheet, so the search for leftover tokens starts
    // only at its end marker. The assertion stops the test if the marker is absent, before -1
    // could reach mid().
    const qsizetype blockEnd = sheet.indexOf("VARIABLES_END");
    ASSERT_GT(blockEnd, 0);
    EXPECT_FALSE(sheet.mid(blockEnd).contains("_var_")) << sheet.toStdString();
    EXPECT_TRUE(sheet.endsWith("\n"));
}

TEST(StyleSheet, EveryVariableIsDefinedOnceAndUsedBySomeSheet) {
    const auto read = [](const char* path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path;
        return QString::fromUtf8(file.readAll());
    };
    // Multiline mode lets ^ match at each line start; without it only a definition on the very
    // first line could be found.
    static const QRegularExpression definition("^_var_(\\w+) = ",
                                               QRegularExpression::MultilineOption);
    static const QRegularExpression token("_var_\\w+");
    QStringList defined;
    for (auto it = definition.globalMatch(read(":/_tokens.qss")); it.hasNext();) {
        defined << "_var_" + it.next().captured(1);
    }
    EXPECT_EQ(defined.size(), 35);
    // removeDuplicates returns how many entries it dropped, so 0 means that no name is defined
    // twice.
    EXPECT_EQ(defined.removeDuplicates(), 0);
    QString sheets;
    for (const char* path : {":/_base.qss", ":/_tools.qss", ":/_lists.qss", ":/_scrollbars.qss",
                             ":/_icons.qss", ":/_misc.qss"}) {
        sheets += read(path);
    }
    QStringList used;
    for (auto it = token.globalMatch(sheets); it.hasNext();) {
        used << it.next().captured(0);
    }
    for (const QString& name : defined) {
        EXPECT_TRUE(used.contains(name)) << name.toStdString() << " is never used";
    }
    for (const QString& name : used) {
        EXPECT_TRUE(defined.contains(name)) << name.toStdString() << " is not defined";
    }
}

TEST(StyleSheet, VariableSubstitution) {
    // In the first row, replacing _var_A by plain text search would turn _var_A_B into 1_B, so
    // names have to match as a whole.
    const struct {
        const char* what;
        const char* block;
        const char* text;
        const char* expected;
    } rows[] = {
        {"prefixes of each other", "_var_A = 1\n_var_A_B = 2\n_var_A_BC = 3",
         "x: _var_A; y: _var_A_B; z: _var_A_BC;", "x: 1; y: 2; z: 3;"},
        {"blanks and carriage return trimmed", "_var_A =   red  \r", "c: _var_A;", "c: red;"},
        {"defined twice: the later", "_var_A = 1\n_var_A = 2", "_var_A", "2"},
        {"undefined token stays", "_var_A = 1", "_var_Z _var_A", "_var_Z 1"},
        {"no word boundary, no change", "_var_A = 1", "x_var_A", "x_var_A"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString block = QString("/* VARIABLES_BEGIN\n%1\nVARIABLES_END */\n").arg(row.block);
        const QString result = applyStyleVariables(block + row.text);
        // The block comes back in front of the text; skipping the three characters of its closing
        // line leaves just the text to compare.
        EXPECT_EQ(result.mid(result.indexOf("*/\n") + 3).toStdString(), row.expected);
    }
    EXPECT_EQ(applyStyleVariables("a: _var_A;").toStdString(), "a: _var_A;");
}

} // namespace
