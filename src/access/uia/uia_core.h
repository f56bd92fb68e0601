// UIAutomationCore and OLE Automation (strings, arrays), opened at run time: only a client
// asking for the window's provider brings them in, and the plug-in's import table stays the
// same. Both are system DLLs of every Windows; they are loaded by full path from the system
// folder, never through the search path.
#pragma once

#include <memory>
#include <string_view>

#include "access/uia/uia_api.h"

namespace skarnvel::access::uia {

struct Api {
    HMODULE core = nullptr;
    HMODULE oleaut = nullptr;
    LRESULT(WINAPI* return_raw)(HWND, WPARAM, LPARAM, IRawElementProviderSimple*) = nullptr;
    HRESULT(WINAPI* host_from_hwnd)(HWND, IRawElementProviderSimple**) = nullptr;
    BOOL(WINAPI* listening)() = nullptr;
    HRESULT(WINAPI* raise_event)(IRawElementProviderSimple*, EVENTID) = nullptr;
    HRESULT(WINAPI* raise_property)(IRawElementProviderSimple*, PROPERTYID, VARIANT, VARIANT) = nullptr;
    HRESULT(WINAPI* raise_structure)(IRawElementProviderSimple*, int, int*, int) = nullptr;
    HRESULT(WINAPI* disconnect)(IRawElementProviderSimple*) = nullptr;  // Windows 8 and later
    BSTR(WINAPI* alloc_string)(const OLECHAR*, UINT) = nullptr;
    void(WINAPI* free_string)(BSTR) = nullptr;
    SAFEARRAY*(WINAPI* array_create)(VARTYPE, LONG, ULONG) = nullptr;
    HRESULT(WINAPI* array_put)(SAFEARRAY*, LONG*, void*) = nullptr;
    HRESULT(WINAPI* array_destroy)(SAFEARRAY*) = nullptr;
    HRESULT(WINAPI* variant_clear)(VARIANT*) = nullptr;

    // Once loaded, both stay for the life of the process (pinned): a provider's last reference
    // may be let go inside UIAutomationCore's own code, on one of its threads, and unloading the
    // library from under it would pull that code away.
    static HMODULE open(const wchar_t* name);

    template <class F>
    static bool find(HMODULE module, const char* name, F& out) {
        // GetProcAddress hands back a generic function pointer; the declared type is the
        // function's documented signature.
        out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
        return out != nullptr;
    }

    static std::unique_ptr<Api> load();

    [[nodiscard]] BSTR string(std::string_view utf8) const;
};

}  // namespace skarnvel::access::uia
