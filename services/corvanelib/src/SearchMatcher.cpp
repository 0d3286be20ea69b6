#include "SearchMatcher.h"

#include "Material.h"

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
    if (ascii) return text.toLower();
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(decomposed.size());
    for (QChar ch : decomposed) {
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

QString MaterialSearchText(const QString& fileStem, const Material& material) {
    QStringList texts{fileStem, QString::fromStdString(material.name),
                      QString::fromStdString(material.roughColor),
                      QString::fromStdString(material.roughMap),
                      QString::fromStdString(material.renderKind)};
    for (const Parameter& parameter : material.parameters) {
        texts << QString::fromStdString(parameter.name);
        if (!parameter.description.empty()) texts << QString::fromStdString(parameter.description);
    }
    return FoldForSearch(texts.join(QLatin1Char('\n')));
}

SearchQuery::SearchQuery(const QString& text) {
    for (const QString& word : text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString folded = FoldForSearch(word);
        if (!folded.isEmpty() && !words_.contains(folded)) words_ << folded;
    }
}

bool SearchQuery::Matches(const QString& folded) const {
    for (const QString& word : words_)
        if (!folded.contains(word)) return false;
    return true;
}

} // namespace corvane
