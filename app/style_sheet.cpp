/*
 * Joins the style-sheet resources into one text, swaps variable names for their values and keeps
 * the result in a static that sharedStyleSheet() returns by reference. The replacement runs on the
 * joined text, so one resource can use what another defines.
 */
#include "app/style_sheet.h"

#include <QDebug>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

QString& sharedText() {
    static QString text;
    return text;
}

} // namespace

void loadStyleSheet() {
    static const QStringList resources = {":/_tokens.qss", ":/_base.qss",       ":/_tools.qss",
                                          ":/_lists.qss",  ":/_scrollbars.qss", ":/_icons.qss",
                                          ":/_misc.qss"};
    QString text;
    for (const QString& path : resources) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qDebug().noquote() << "Failed to load QSS: " + path;
            // A resource that cannot be opened costs only its own rules.
            continue;
        }
        text += QString::fromUtf8(file.readAll());
        // Keeps a last line without a line end from running into the next resource's first line.
        text += '\n';
    }
    sharedText() = applyStyleVariables(text);
}

const QString& sharedStyleSheet() {
    return sharedText();
}

QString applyStyleVariables(const QString& text) {
    static const QRegularExpression block("VARIABLES_BEGIN\\s*([\\s\\S]*?)\\s*VARIABLES_END");
    static const QRegularExpression definition("_var_(\\w+)\\s*=\\s*([^\\n]+)");
    const QRegularExpressionMatch found = block.match(text);
    if (!found.hasMatch()) {
        qDebug().noquote() << "No VARIABLES_BEGIN/END section found in QSS";
        return text;
    }
    QMap<QString, QString> values;
    auto definitions = definition.globalMatch(found.captured(1));
    while (definitions.hasNext()) {
        const QRegularExpressionMatch match = definitions.next();
        // The value runs to the end of its line: "_var_gap = 4px" stores "4px" under "_var_gap". A
        // name defined twice keeps the later value.
        values.insert("_var_" + match.captured(1), match.captured(2).trimmed());
    }
    QStringList keys = values.keys();
    std::stable_sort(keys.begin(), keys.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QString result = text;
    // Each pass works on the previous result, so a value may name a shorter variable, replaced
    // later; a longer one named there stays.
    for (const QString& key : keys) {
        result.replace(QRegularExpression("\\b" + QRegularExpression::escape(key) + "\\b"),
                       values.value(key));
    }
    return result;
}
