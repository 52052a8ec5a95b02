// The shared library under test, loaded at run time: dlopen here, LoadLibrary
// on Windows; the routine table comes from the VwGetRtns found by name.
#include <cstdio>
#include <cstdlib>

#include "kit/filter_api.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace fw3::kit {
namespace {

[[noreturn]] void LoadFailed(const char *what) {
    std::fprintf(stderr, "cannot use the filter %s: %s\n", FW3_KIT_SHARED_FILTER, what);
    std::exit(2);
}

VwGetRtnsFn FindGetRtns() {
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(FW3_KIT_SHARED_FILTER);
    if (module == nullptr) LoadFailed("LoadLibrary failed");
    void *entry = reinterpret_cast<void *>(GetProcAddress(module, "VwGetRtns"));
#else
    void *module = dlopen(FW3_KIT_SHARED_FILTER, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) LoadFailed(dlerror());
    void *entry = dlsym(module, "VwGetRtns");
#endif
    if (entry == nullptr) LoadFailed("no VwGetRtns");
    // The library stays loaded until the program ends.
    return reinterpret_cast<VwGetRtnsFn>(entry);
}

}  // namespace

const FilterApi &SharedFilter() {
    static const FilterApi api = FilterApi::FromTable(FindGetRtns());
    return api;
}

}  // namespace fw3::kit
