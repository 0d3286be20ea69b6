// Prints the version script of a service: the entries of its entry list (TAVREL_ENTRY_LIST
// of TAVREL_ENTRY_HEADER, each name after TAVREL_ENTRY_PREFIX) leave the library, nothing
// else does (template code of the standard library that its headers mark visible included).
#include TAVREL_ENTRY_HEADER

#include <cstdio>

int main()
{
    std::printf("{\n  global:\n");
#define TAVREL_PRINT_ENTRY(name, ...) std::printf("    %s;\n", TAVREL_ENTRY_PREFIX #name);
    TAVREL_ENTRY_LIST(TAVREL_PRINT_ENTRY)
#undef TAVREL_PRINT_ENTRY
    std::printf("  local: *;\n};\n");
    return 0;
}
