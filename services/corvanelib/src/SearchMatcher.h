// The palette's search: texts folded so that case and accents do not count, and a query
// whose every word must occur in an item's texts. Folded texts are kept as UTF-8: a word
// found among their bytes is found as whole characters.
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct Material;

// The text with accents taken off and case folded: "Métal" and "METAL" both give "metal".
QString FoldForSearch(const QString& text);
// The same for UTF-8 text, giving UTF-8.
std::string FoldForSearch(std::string_view utf8);

// What the search looks through for a material, folded, one text a line: the file's name,
// the material's name, its rough color and rough map, each parameter's name and
// description, and its render kind.
std::string MaterialSearchText(std::string_view fileStem, const Material& material);

class SearchQuery {
public:
    SearchQuery() = default;
    // Words are separated by blanks; each must occur somewhere in an item's texts.
    explicit SearchQuery(const QString& text);

    bool Empty() const { return words_.empty(); }
    // folded: a text made by FoldForSearch (or MaterialSearchText).
    bool Matches(std::string_view folded) const;
    bool operator==(const SearchQuery& other) const { return words_ == other.words_; }

private:
    std::vector<std::string> words_;
};

} // namespace corvane
