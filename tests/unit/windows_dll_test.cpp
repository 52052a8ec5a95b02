// fw3filter.dll as a 32-bit Windows host finds it: a PE32 library for the
// i386 whose export table names the 20 routines and nothing else, every one
// by name; whose entry point answers 1; and whose two records come from the
// system's local and global memory services.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fw3filter/fw3filter.h"
#include "kit/memory_file.h"

namespace {

// Built on the first call and shared by two tests: the export table test wants exactly this set,
// and the loaded library test looks up each name. A routine added to or removed from the library
// must be changed here as well, or the first of them fails.
const std::set<std::string> &TheTwentyRoutines() {
    static const std::set<std::string> names = {
        "VwGetRtns",        "VwStreamOpen",     "VwStreamSection",    "VwStreamRead", "VwStreamTell",
        "VwStreamSeek",     "VwGetInfo",        "VwGetData",          "VwSetData",    "VwLocalUp",
        "VwLocalDown",      "VwAllocProc",      "VwFreeProc",         "VwSetUser",    "VwSetSoRtn",
        "VwStreamClose",    "VwGetSectionData", "VwSetSectionData",   "VwStreamReadRecord",
        "VwDoSpecial",
    };
    return names;
}

// The library's file, read as a host's loader would: headers, sections, and
// the export and import directories found through them.
class PeImage {
public:
    // Checks run from the outside in: the DOS header gives the offset of the NT headers, and their
    // Magic tells whether the 32-bit layout fits the bytes. Each early return leaves valid_ false,
    // so callers ask valid() before they use the headers or the directories.
    explicit PeImage(const char *path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        IMAGE_DOS_HEADER dos{};
        if (!Fetch(0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return;
        ntOffset_ = static_cast<uint32_t>(dos.e_lfanew);
        if (!Fetch(ntOffset_, nt_) || nt_.Signature != IMAGE_NT_SIGNATURE) return;
        if (nt_.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return;
        // The section table follows the optional header, whose length is taken from the file
        // rather than from the struct. With e_lfanew 128 and an optional header of 224 bytes, the
        // table starts at 128 + 24 + 224 = 376.
        const uint32_t first = ntOffset_ + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                               nt_.FileHeader.SizeOfOptionalHeader;
        sections_.resize(nt_.FileHeader.NumberOfSections);
        for (size_t i = 0; i < sections_.size(); ++i)
            if (!Fetch(first + i * sizeof(IMAGE_SECTION_HEADER), sections_[i])) return;
        valid_ = true;
    }

    bool valid() const { return valid_; }
    const IMAGE_NT_HEADERS32 &nt() const { return nt_; }
    const IMAGE_DATA_DIRECTORY &Directory(int entry) const { return nt_.OptionalHeader.DataDirectory[entry]; }

    // The file offset of a relative virtual address; false outside every section.
    bool OffsetOf(uint32_t rva, uint32_t &offset) const {
        for (const IMAGE_SECTION_HEADER &s : sections_) {
            const uint32_t size = std::max(s.Misc.VirtualSize, s.SizeOfRawData);
            // The first test keeps the unsigned subtraction in the second from wrapping. For a
            // section at address 0x1000 whose data lies at file offset 0x400, the address 0x1234
            // becomes offset 0x634.
            if (rva >= s.VirtualAddress && rva - s.VirtualAddress < size) {
                offset = rva - s.VirtualAddress + s.PointerToRawData;
                // An address inside a section still fails when its offset lies past the end of the
                // file. StringAt relies on this when it subtracts the offset from the file's size.
                return offset < bytes_.size();
            }
        }
        return false;
    }

    // Fails when the address lies in no section or when fewer than sizeof(T) bytes follow it, and
    // leaves `out` as it was.
    template <typename T>
    bool At(uint32_t rva, T &out) const {
        uint32_t offset = 0;
        return OffsetOf(rva, offset) && Fetch(offset, out);
    }

    bool StringAt(uint32_t rva, std::string &out) const {
        uint32_t offset = 0;
        if (!OffsetOf(rva, offset)) return false;
        // The search for the terminator is bounded by the end of the file, so a name without one
        // makes the call fail instead of reading on.
        const void *end = std::memchr(bytes_.data() + offset, 0, bytes_.size() - offset);
        if (end == nullptr) return false;
        out.assign(bytes_.data() + offset, static_cast<const char *>(end));
        return true;
    }

private:
    template <typename T>
    bool Fetch(uint64_t offset, T &out) const {
        // Compares by subtraction, after the offset is known to be within the file, so that a huge
        // offset cannot overflow a sum. An offset equal to the size fails as well, since no bytes
        // remain there.
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return false;
        // Copied rather than cast, because a structure may start at any byte of the buffer.
        std::memcpy(&out, bytes_.data() + offset, sizeof(T));
        return true;
    }

    std::vector<char> bytes_;
    uint32_t ntOffset_ = 0;
    IMAGE_NT_HEADERS32 nt_{};
    std::vector<IMAGE_SECTION_HEADER> sections_;
    bool valid_ = false;
};

TEST(WindowsLibrary, IsA32BitDll) {
    PeImage image(FW3_SHARED_LIBRARY);
    ASSERT_TRUE(image.valid()) << FW3_SHARED_LIBRARY << " is no PE32 image";
    EXPECT_EQ(image.nt().FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_NE(image.nt().FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
    EXPECT_NE(image.nt().OptionalHeader.AddressOfEntryPoint, 0u);
}

TEST(WindowsLibrary, ExportTableNamesExactlyTheTwentyRoutines) {
    PeImage image(FW3_SHARED_LIBRARY);
    ASSERT_TRUE(image.valid());
    const IMAGE_DATA_DIRECTORY &dir = image.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    IMAGE_EXPORT_DIRECTORY exports{};
    ASSERT_TRUE(dir.VirtualAddress != 0 && image.At(dir.VirtualAddress, exports)) << "no export directory";

    // Every exported address has a name: nothing is reachable by ordinal alone.
    EXPECT_EQ(exports.NumberOfFunctions, exports.NumberOfNames);
    std::set<std::string> names;
    // The positions in the address table that have a name. Equal counts alone prove little: with
    // two names for position 3 and none for position 4 the numbers still match, and only the
    // second loop reports position 4.
    std::set<uint16_t> named;
    for (uint32_t i = 0; i < exports.NumberOfNames; ++i) {
        uint32_t nameRva = 0;
        uint16_t index = 0;
        std::string name;
        // The name table and the ordinal table run in parallel: entry i of one belongs to entry i
        // of the other. The first holds 4-byte addresses, the second 2-byte positions in the
        // address table, so entry 3 lies 12 bytes into one and 6 into the other.
        ASSERT_TRUE(image.At(exports.AddressOfNames + 4 * i, nameRva));
        ASSERT_TRUE(image.At(exports.AddressOfNameOrdinals + 2 * i, index));
        ASSERT_TRUE(image.StringAt(nameRva, name));
        names.insert(name);
        named.insert(index);
    }
    for (uint32_t i = 0; i < exports.NumberOfFunctions; ++i) {
        uint32_t address = 0;
        ASSERT_TRUE(image.At(exports.AddressOfFunctions + 4 * i, address));
        // A zero address is a gap in the ordinal range, not an export, and needs no name.
        if (address != 0) {
            EXPECT_TRUE(named.count(static_cast<uint16_t>(i))) << "ordinal-only export " << i;
        }
    }
    // Plain names: a decorated _VwGetRtns or VwGetRtns@8 would not be in the set.
    EXPECT_EQ(names, TheTwentyRoutines());
}

TEST(WindowsLibrary, ImportsTheLocalAndGlobalMemoryServices) {
    PeImage image(FW3_SHARED_LIBRARY);
    ASSERT_TRUE(image.valid());
    const IMAGE_DATA_DIRECTORY &dir = image.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(dir.VirtualAddress, 0u) << "no import directory";
    std::set<std::string> fromKernel;
    // The table carries no count; a descriptor without a name ends it. Should that end be missing,
    // the assertion stops the loop once the address leaves the file.
    for (uint32_t at = dir.VirtualAddress;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR d{};
        ASSERT_TRUE(image.At(at, d));
        if (d.Name == 0) break;
        std::string dll;
        ASSERT_TRUE(image.StringAt(d.Name, dll));
        if (_stricmp(dll.c_str(), "kernel32.dll") != 0) continue;
        // Both fields lead to the same list in the file on disk. Some linkers leave the first one
        // zero, and then only FirstThunk can be followed.
        const uint32_t thunks = d.OriginalFirstThunk != 0 ? d.OriginalFirstThunk : d.FirstThunk;
        for (uint32_t t = thunks;; t += 4) {
            uint32_t entry = 0;
            ASSERT_TRUE(image.At(t, entry));
            if (entry == 0) break;
            // The top bit marks an import by ordinal, which has no name to read.
            if (entry & IMAGE_ORDINAL_FLAG32) continue;
            std::string name;
            ASSERT_TRUE(image.StringAt(entry + 2, name));  // after the 16-bit hint
            fromKernel.insert(name);
        }
    }
    for (const char *service : {"LocalAlloc", "LocalLock", "LocalHandle", "LocalFree", "GlobalAlloc",
                                "GlobalLock", "GlobalUnlock", "GlobalFree"})
        EXPECT_TRUE(fromKernel.count(service)) << service << " is not imported from KERNEL32.dll";
}

// The library loaded as a host loads it.
class LoadedLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryA(FW3_SHARED_LIBRARY);
        ASSERT_NE(module_, nullptr) << "LoadLibrary failed: " << GetLastError();
    }
    // Runs even when SetUp failed to load the library, hence the null test before the module is
    // released.
    void TearDown() override {
        if (module_ != nullptr) {
            EXPECT_NE(FreeLibrary(module_), 0);
        }
    }
    // An unknown name comes back as a null pointer, so callers check the result before they call
    // through it.
    template <typename Fn>
    Fn Find(const char *name) {
        return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module_, name)));
    }
    HMODULE module_ = nullptr;
};

TEST_F(LoadedLibrary, EveryRoutineIsFoundByItsPlainName) {
    for (const std::string &name : TheTwentyRoutines())
        EXPECT_NE(Find<void *>(name.c_str()), nullptr) << name;
}

TEST_F(LoadedLibrary, EntryPointAnswersOneForEveryNotification) {
    // Loading already passed the process notification (a 0 answer fails
    // LoadLibrary); the thread notifications are asked directly.
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(module_);
    // A module handle is the address where the image is mapped, so relative addresses are simply
    // added to it. The translation to file offsets that PeImage does would be wrong here.
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS32 *>(reinterpret_cast<const char *>(module_) +
                                                                  dos->e_lfanew);
    using EntryFn = BOOL(WINAPI *)(HINSTANCE, DWORD, LPVOID);
    const auto entry = reinterpret_cast<EntryFn>(reinterpret_cast<const char *>(module_) +
                                                 nt->OptionalHeader.AddressOfEntryPoint);
    EXPECT_EQ(entry(module_, DLL_THREAD_ATTACH, nullptr), 1);
    EXPECT_EQ(entry(module_, DLL_THREAD_DETACH, nullptr), 1);
}

// The calls nest: the instance is allocated first and freed last, and the stream is opened and
// closed in between, while the file object is alive.
TEST_F(LoadedLibrary, InstanceIsLocalMemoryAndStreamIsGlobalMemory) {
    const auto allocProc = Find<VwAllocProcFn>("VwAllocProc");
    const auto freeProc = Find<VwFreeProcFn>("VwFreeProc");
    const auto localUp = Find<VwLocalUpFn>("VwLocalUp");
    const auto localDown = Find<VwLocalDownFn>("VwLocalDown");
    const auto getInfo = Find<VwGetInfoFn>("VwGetInfo");
    ASSERT_TRUE(allocProc && freeProc && localUp && localDown && getInfo);

    uint16_t procSize = 0;
    ASSERT_EQ(getInfo(&procSize, kInfoProcSize), 1);
    EXPECT_EQ(procSize, 3448);  // 32-bit addresses

    FilterProc *proc = allocProc();
    ASSERT_NE(proc, nullptr);
    // A fixed local block: its handle is found from its address, and it is
    // large enough for the saved groups, the working area and the slots.
    HLOCAL local = LocalHandle(proc);
    ASSERT_NE(local, nullptr);
    // With 4-byte pointers this asks for 3448 + 4 * kOutRoutineCount + 8 bytes. It is a lower
    // bound because the heap may hand out a larger block than was requested.
    EXPECT_GE(LocalSize(local), size_t{procSize} + kOutRoutineCount * sizeof(void *) + 8);
    EXPECT_EQ(LocalFlags(local) & LMEM_DISCARDABLE, 0u);

    fw3::kit::MemoryFile file(std::vector<uint8_t>(16, 0));
    StreamBuffer *stream = nullptr;
    localUp(file.host(), &stream, proc);
    ASSERT_NE(stream, nullptr);
    // A fixed global block: the address is its own handle's memory.
    HGLOBAL global = GlobalHandle(stream);
    ASSERT_NE(global, nullptr);
    EXPECT_GE(GlobalSize(global), size_t{2048});

    // Starts null, so the comparison holds only if closing the stream stores the file that was
    // passed in when it was opened.
    HostFile *back = nullptr;
    localDown(stream, &back);
    EXPECT_EQ(back, file.host());
    freeProc(proc);
}

}  // namespace
#endif
