// Media Foundation, loaded only when WASAPI needs it. The audio library's WASAPI back end
// converts sample rates through Media Foundation's resampler; linked directly, mfplat.dll
// would be a load-time import, and the program would not start at all (not even for
// --version) on the Windows editions that lack it (N and KN without the Media Feature Pack).
// So the five functions the library calls are defined here, forwarding to mfplat.dll loaded
// from the system folder on first need; without it WASAPI is offered as unavailable and the
// other systems play.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After <windows.h>, which they need.
#include <mfapi.h>
#include <mfidl.h>

#include <string>

#include "media_foundation.h"

namespace {

// Filled once on the main thread, before any stream (and so any audio thread) exists; read-only
// afterwards.
struct MediaFoundation {
    bool tried = false;
    bool loaded = false;
    HRESULT(WINAPI* startup)(ULONG, DWORD) = nullptr;
    HRESULT(WINAPI* shutdown)() = nullptr;
    HRESULT(WINAPI* create_media_type)(IMFMediaType**) = nullptr;
    HRESULT(WINAPI* create_memory_buffer)(DWORD, IMFMediaBuffer**) = nullptr;
    HRESULT(WINAPI* create_sample)(IMFSample**) = nullptr;
};
MediaFoundation mf;

template <class Function>
bool find(HMODULE module, const char* name, Function& out) {
    out = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return out != nullptr;
}

}  // namespace

namespace skarnvel::standalone {

bool media_foundation_ready(std::string& why) {
    if (!mf.tried) {
        mf.tried = true;
        HMODULE module = LoadLibraryExW(L"mfplat.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        mf.loaded = module != nullptr && find(module, "MFStartup", mf.startup) &&
                    find(module, "MFShutdown", mf.shutdown) &&
                    find(module, "MFCreateMediaType", mf.create_media_type) &&
                    find(module, "MFCreateMemoryBuffer", mf.create_memory_buffer) &&
                    find(module, "MFCreateSample", mf.create_sample);
    }
    if (!mf.loaded) {
        why = "Media Foundation (mfplat.dll) is missing; Windows N editions get it with the Media Feature Pack";
    }
    return mf.loaded;
}

}  // namespace skarnvel::standalone

// The audio library's calls. It reaches them only through a WASAPI stream, which is opened only
// after media_foundation_ready() said yes; the checks keep a call without it harmless.
STDAPI MFStartup(ULONG version, DWORD flags) { return mf.loaded ? mf.startup(version, flags) : E_NOTIMPL; }
STDAPI MFShutdown() { return mf.loaded ? mf.shutdown() : E_NOTIMPL; }
STDAPI MFCreateMediaType(IMFMediaType** type) { return mf.loaded ? mf.create_media_type(type) : E_NOTIMPL; }
STDAPI MFCreateMemoryBuffer(DWORD length, IMFMediaBuffer** buffer) {
    return mf.loaded ? mf.create_memory_buffer(length, buffer) : E_NOTIMPL;
}
STDAPI MFCreateSample(IMFSample** sample) { return mf.loaded ? mf.create_sample(sample) : E_NOTIMPL; }
