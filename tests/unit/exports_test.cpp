// The shared library's dynamic symbol table: the 20 routines a host looks up
// by name, and nothing else the linker would let a host bind to.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty vector and no error; the size check in the test
// catches that.
std::vector<char> ReadWhole(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <typename T>
bool Fetch(const std::vector<char> &image, uint64_t offset, T &out) {
    // The offset is compared first so that the subtraction cannot wrap around. Adding sizeof(T) to
    // a huge offset could overflow and pass the check.
    if (offset > image.size() || image.size() - offset < sizeof(T)) return false;
    // Copied because a record inside the byte buffer need not be aligned for T.
    std::memcpy(&out, image.data() + offset, sizeof(T));
    return true;
}

struct Exported {
    std::set<std::string> functions;  // defined, global or weak, default visibility
    std::set<std::string> others;     // any other defined symbol a host could bind to
};

// Reads .dynsym through the section headers. Ehdr/Shdr/Sym are the ELF
// records of the library's own class (32 or 64 bit).
template <typename Ehdr, typename Shdr, typename Sym>
bool ReadDynamicSymbols(const std::vector<char> &image, Exported &out) {
    Ehdr eh{};
    // The loop below steps by sizeof(Shdr), so a file with another section header size is refused.
    if (!Fetch(image, 0, eh) || eh.e_shentsize != sizeof(Shdr)) return false;
    std::vector<Shdr> sections(eh.e_shnum);
    for (size_t i = 0; i < sections.size(); ++i)
        if (!Fetch(image, eh.e_shoff + i * sizeof(Shdr), sections[i])) return false;
    for (const Shdr &sh : sections) {
        // sh_link of a symbol table is the index of the section that holds its names, so it must
        // lie within the table.
        if (sh.sh_type != SHT_DYNSYM || sh.sh_link >= sections.size()) continue;
        const Shdr &strings = sections[sh.sh_link];
        // Starts at the second entry, as the first one in an ELF symbol table is reserved and
        // empty.
        for (uint64_t at = sizeof(Sym); at + sizeof(Sym) <= sh.sh_size; at += sizeof(Sym)) {
            Sym sym{};
            if (!Fetch(image, sh.sh_offset + at, sym)) return false;
            if (sym.st_shndx == SHN_UNDEF) continue;  // imported, not offered
            // st_info holds the binding in its upper four bits and the type in the lower four, in
            // both ELF classes.
            const int bind = sym.st_info >> 4;
            const int type = sym.st_info & 0xF;
            if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
            // Hidden, internal and protected symbols are left out; the low two bits of st_other
            // hold the visibility.
            if ((sym.st_other & 3) != STV_DEFAULT) continue;
            if (sym.st_name >= strings.sh_size) return false;
            const char *name = image.data() + strings.sh_offset + sym.st_name;
            (type == STT_FUNC ? out.functions : out.others).insert(name);
        }
        return true;
    }
    return false;
}

TEST(Exports, SharedLibraryOffersExactlyTheTwentyRoutines) {
    const std::vector<char> image = ReadWhole(FW3_SHARED_LIBRARY);
    // EI_CLASS and the magic bytes are read straight from the image, so its length has to be
    // checked before them.
    ASSERT_GT(image.size(), size_t{EI_NIDENT}) << FW3_SHARED_LIBRARY;
    ASSERT_EQ(std::memcmp(image.data(), ELFMAG, SELFMAG), 0);
    Exported found;
    const bool read = image[EI_CLASS] == ELFCLASS64
                          ? ReadDynamicSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(image, found)
                          : ReadDynamicSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(image, found);
    ASSERT_TRUE(read) << "no readable dynamic symbol table in " << FW3_SHARED_LIBRARY;

    const std::set<std::string> expected = {
        "VwGetRtns",       "VwStreamOpen",  "VwStreamSection",    "VwStreamRead",     "VwStreamTell",
        "VwStreamSeek",    "VwGetInfo",     "VwGetData",          "VwSetData",        "VwLocalUp",
        "VwLocalDown",     "VwAllocProc",   "VwFreeProc",         "VwSetUser",        "VwSetSoRtn",
        "VwStreamClose",   "VwGetSectionData", "VwSetSectionData", "VwStreamReadRecord", "VwDoSpecial",
    };
    // Comparing whole sets fails on a missing routine as well as on an extra one.
    EXPECT_EQ(found.functions, expected);
    // The message is evaluated only when the expectation fails, so begin() is never dereferenced
    // on an empty set.
    EXPECT_TRUE(found.others.empty()) << "also exported: " << *found.others.begin();
}

}  // namespace
#endif
