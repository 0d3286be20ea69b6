#pragma once
// The names a service's shared object exports, as the dynamic loader sees them, held to its
// entry list: a service exports its entries and nothing else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

// The names defined in the dynamic symbol table of the shared object at path (nm -D
// --defined-only), sorted; a test failure and no names when nm cannot read it.
inline std::vector<std::string> ExportedNames(const std::string& path)
{
    std::vector<std::string> names;
    FILE* nm = ::popen(("nm -D --defined-only '" + path + "' 2>&1").c_str(), "r");
    if (!nm) {
        ADD_FAILURE() << "cannot run nm on " << path;
        return names;
    }
    std::string output;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, nm)) > 0;)
        output.append(buffer, n);
    if (::pclose(nm) != 0) {
        ADD_FAILURE() << "nm cannot read " << path << ": " << output;
        return names;
    }
    std::istringstream lines(output);
    std::string address, type, name;
    while (lines >> address >> type >> name)
        names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// The shared object at path exports exactly the names of entries (a service's kEntryNames).
template <size_t N>
void ExpectExportsExactly(const std::string& path, const char* const (&entries)[N])
{
    std::vector<std::string> expected(std::begin(entries), std::end(entries));
    std::sort(expected.begin(), expected.end());
    EXPECT_THAT(ExportedNames(path), testing::ElementsAreArray(expected)) << path;
}
