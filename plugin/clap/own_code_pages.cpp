/*
 * Finds the parts of the loaded image that hold this code and reads from each of their pages, so
 * that the system maps them. The address of ownCodeRanges itself picks the image: Linux walks the
 * loaded objects' program headers, Windows parses the module's section table. Both pass what they
 * find through addRange, which rounds to whole pages.
 */
#include "plugin/clap/own_code_pages.h"

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace lumo::instrument {
namespace {

std::uintptr_t pageSize() {
#if defined(_WIN32)
    return 4096;
#else
    // sysconf gives -1 when it has no answer, hence the fallback.
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::uintptr_t>(size) : 4096u;
#endif
}

// The masks need a page size that is a power of two. With 4096, 0x1234..0x2010 becomes
// 0x1000..0x3000. Neighbours that share a page are not merged, so that page counts twice in the
// total.
void addRange(std::vector<CodeRange>& out, std::uintptr_t begin, std::uintptr_t end) {
    const std::uintptr_t page = pageSize();
    begin &= ~(page - 1);
    end = (end + page - 1) & ~(page - 1);
    if (end > begin) out.push_back({reinterpret_cast<const std::byte*>(begin), static_cast<std::size_t>(end - begin)});
}

// Reads one byte of each page, which maps it (and has the system read ahead
// around it when it is not in memory).
void touchPages(const CodeRange& r) {
    const std::uintptr_t page = pageSize();
    // volatile keeps the compiler from dropping reads whose values go unused.
    const volatile std::byte* p = r.begin;
    for (std::size_t at = 0; at < r.bytes; at += page) static_cast<void>(p[at]);
}

#if !defined(_WIN32)
struct Search {
    std::uintptr_t address = 0;
    std::vector<CodeRange>* out = nullptr;
};

// Called by dl_iterate_phdr for one loaded object at a time: 0 goes on to the next, 1 ends the
// walk. The first loop only decides whether the object holds the address; the second collects its
// ranges.
int visitObject(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    bool ours = false;
    for (int i = 0; i < info->dlpi_phnum && !ours; ++i) {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        if (h.p_type != PT_LOAD) continue;
        const std::uintptr_t begin = info->dlpi_addr + h.p_vaddr;
        // The first test keeps the subtraction from wrapping below zero.
        ours = search->address >= begin && search->address - begin < h.p_memsz;
    }
    if (!ours) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        if (h.p_type != PT_LOAD || (h.p_flags & PF_W) != 0 || (h.p_flags & PF_R) == 0) continue;
        const std::uintptr_t begin = info->dlpi_addr + h.p_vaddr;
        // p_filesz covers the part backed by the file, the part whose first use could wait for the
        // disk.
        addRange(*search->out, begin, begin + h.p_filesz);
    }
    return 1;
}
#endif

} // namespace

std::vector<CodeRange> ownCodeRanges() {
    std::vector<CodeRange> out;
    const auto self = reinterpret_cast<std::uintptr_t>(&ownCodeRanges);
#if defined(_WIN32)
    HMODULE module = nullptr;
    // The address stands in for a module name, and the unchanged reference count means no
    // FreeLibrary is owed.
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(self), &module) == 0)
        return out;
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return out;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + static_cast<std::uintptr_t>(dos->e_lfanew));
    if (nt->Signature != IMAGE_NT_SIGNATURE) return out;
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        const DWORD c = section->Characteristics;
        if ((c & IMAGE_SCN_MEM_READ) == 0 || (c & IMAGE_SCN_MEM_WRITE) != 0) continue;
        const std::uintptr_t begin = base + section->VirtualAddress;
        addRange(out, begin, begin + section->Misc.VirtualSize);
    }
#else
    Search search{self, &out};
    dl_iterate_phdr(visitObject, &search);
#endif
    return out;
}

std::size_t mapOwnCodePages() noexcept {
    // A static local is initialised once, and threads arriving meanwhile wait for it.
    static const std::size_t covered = []() noexcept {
        std::size_t bytes = 0;
        try {
            for (const CodeRange& r : ownCodeRanges()) {
#if defined(MADV_POPULATE_READ)
                // One call maps the whole stretch; older systems refuse it.
                if (madvise(const_cast<std::byte*>(r.begin), r.bytes, MADV_POPULATE_READ) != 0) touchPages(r);
#else
                touchPages(r);
#endif
                bytes += r.bytes;
            }
        } catch (...) {
            // Without the list nothing is mapped ahead; playing still works.
        }
        return bytes;
    }();
    return covered;
}

} // namespace lumo::instrument
