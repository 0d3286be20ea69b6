/*
 * Folds text for the palette's search and matches queries against it. Both material texts and
 * query words go through FoldForSearch, so matching is a byte substring test on UTF-8.
 * MaterialSearchText joins a material's texts with newlines and folds them once. SearchQuery keeps
 * the distinct folded words of a query, and Matches needs every one of them somewhere in the
 * folded text.
 */
#include "SearchMatcher.h"

#include "Material.h"

#include <QStringList>

#include <algorithm>

namespace corvane {

QString FoldForSearch(const QString& text) {
    // Plain ASCII needs no decomposition: the common case stays cheap.
    bool ascii = true;
    for (QChar ch : text) {
        if (ch.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    // For ASCII, lowering and case folding agree, so this gives what the slower path below would
    // give.
    if (ascii) return text.toLower();
    // NFKD splits an accented letter into its base letter and combining marks: "é" becomes "e"
    // plus U+0301.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(decomposed.size());
    for (QChar ch : decomposed) {
        // Dropping every mark category leaves the bare "e".
        switch (ch.category()) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            break;
        default:
            kept.append(ch);
        }
    }
    return kept.toCaseFolded();
}

std::string FoldForSearch(std::string_view utf8) {
    // Any byte of 0x80 or above is part of a multibyte character; below that only A to Z need
    // lowering, with no trip through QString.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string folded(utf8);
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return folded;
    }
    return FoldForSearch(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())))
        .toUtf8()
        .toStdString();
}

std::string MaterialSearchText(std::string_view fileStem, const Material& material) {
    // Query words never hold a newline, so a word cannot match across two of these joined texts.
    std::string text(fileStem);
    for (const std::string* part : {&material.name, &material.roughColor, &material.roughMap,
                                    &material.renderKind})
        text.append(1, '\n').append(*part);
    for (const Parameter& parameter : material.parameters) {
        text.append(1, '\n').append(parameter.name);
        if (!parameter.description.empty()) text.append(1, '\n').append(parameter.description);
    }
    return FoldForSearch(std::string_view(text));
}

SearchQuery::SearchQuery(const QString& text) {
    // simplified trims and turns every run of whitespace into one space, so splitting on ' ' gives
    // the words; an all-blank query gives none.
    for (const QString& word : text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QByteArray folded = FoldForSearch(word).toUtf8();
        std::string bytes(folded.constData(), static_cast<std::size_t>(folded.size()));
        // A word made only of marks folds to nothing and is skipped; duplicates are dropped, so "a
        // a" equals "a" under operator==.
        if (!bytes.empty() && std::find(words_.begin(), words_.end(), bytes) == words_.end())
            words_.push_back(std::move(bytes));
    }
}

bool SearchQuery::Matches(std::string_view folded) const {
    // With no words the loop does not run, and an empty query matches every text.
    for (const std::string& word : words_)
        if (folded.find(word) == std::string_view::npos) return false;
    return true;
}

} // namespace corvane
