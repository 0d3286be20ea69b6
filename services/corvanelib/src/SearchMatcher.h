// The palette's search: texts folded so that case and accents do not count, and a query
// whose every word must occur in an item's texts.
#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

struct Material;

// The text with accents taken off and case folded: "Métal" and "METAL" both give "metal".
QString FoldForSearch(const QString& text);

// What the search looks through for a material, folded, one text a line: the file's name,
// the material's name, its rough color and rough map, each parameter's name and
// description, and its render kind.
QString MaterialSearchText(const QString& fileStem, const Material& material);

class SearchQuery {
public:
    SearchQuery() = default;
    // Words are separated by blanks; each must occur somewhere in an item's texts.
    explicit SearchQuery(const QString& text);

    bool Empty() const { return words_.isEmpty(); }
    // folded: a text made by FoldForSearch (or MaterialSearchText).
    bool Matches(const QString& folded) const;
    bool operator==(const SearchQuery& other) const { return words_ == other.words_; }

private:
    QStringList words_;
};

} // namespace corvane
