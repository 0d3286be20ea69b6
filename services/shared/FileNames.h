#pragma once
// File names made from the names people give materials and images: the importer's and the
// material service's palette name their files the same way.
#include <string>

namespace shared {

// The name in lower-case ASCII letters, digits and single dashes, at most 64 bytes; "" when
// nothing of it is left.
inline std::string SafeFileStem(const std::string& name)
{
    std::string stem;
    for (unsigned char c : name) {
        if (stem.size() >= 64)
            break;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            stem += static_cast<char>(c);
        else if (c >= 'A' && c <= 'Z')
            stem += static_cast<char>(c - 'A' + 'a');
        else if (!stem.empty() && stem.back() != '-')
            stem += '-';
    }
    while (!stem.empty() && stem.back() == '-')
        stem.pop_back();
    return stem;
}

} // namespace shared
