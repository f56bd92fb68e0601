#include "access/uia/uia_core.h"

#include <string>

namespace skarnvel::access::uia {

// Once loaded, both stay for the life of the process (pinned): a provider's last reference
// may be let go inside UIAutomationCore's own code, on one of its threads, and unloading the
// library from under it would pull that code away.
HMODULE Api::open(const wchar_t* name) {
    wchar_t dir[MAX_PATH];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    std::wstring path(dir, n);
    path += L'\\';
    path += name;
    HMODULE module = LoadLibraryW(path.c_str());
    HMODULE pinned = nullptr;
    if (module != nullptr) GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, path.c_str(), &pinned);
    return module;
}

std::unique_ptr<Api> Api::load() {
    auto api = std::make_unique<Api>();
    api->core = open(L"uiautomationcore.dll");
    api->oleaut = open(L"oleaut32.dll");
    if (api->core == nullptr || api->oleaut == nullptr) return nullptr;
    HMODULE c = api->core, o = api->oleaut;
    const bool required =
        find(c, "UiaReturnRawElementProvider", api->return_raw) &&
        find(c, "UiaHostProviderFromHwnd", api->host_from_hwnd) && find(o, "SysAllocStringLen", api->alloc_string) &&
        find(o, "SysFreeString", api->free_string) && find(o, "SafeArrayCreateVector", api->array_create) &&
        find(o, "SafeArrayPutElement", api->array_put) && find(o, "SafeArrayDestroy", api->array_destroy) &&
        find(o, "VariantClear", api->variant_clear);
    if (!required) return nullptr;
    // Without these the bridge still answers; it raises no events or cannot disconnect.
    find(c, "UiaClientsAreListening", api->listening);
    find(c, "UiaRaiseAutomationEvent", api->raise_event);
    find(c, "UiaRaiseAutomationPropertyChangedEvent", api->raise_property);
    find(c, "UiaRaiseStructureChangedEvent", api->raise_structure);
    find(c, "UiaDisconnectProvider", api->disconnect);
    return api;
}

BSTR Api::string(std::string_view utf8) const {
    if (utf8.empty()) return alloc_string(L"", 0);
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return alloc_string(L"", 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return alloc_string(w.c_str(), static_cast<UINT>(n));
}

}  // namespace skarnvel::access::uia
