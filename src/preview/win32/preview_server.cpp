// The library's two exports and its class factory. Loading the library runs none of this code:
// the default entry point serves, and every object is made on demand.
#include <cstring>

#include "preview/preview_clsid.hpp"
#include "preview/win32/preview_com.hpp"
#include "preview/win32/preview_handler.hpp"
#include "preview/win32/preview_window.hpp"

namespace kalvix {

std::atomic<std::uint32_t> live_objects{0};
std::atomic<std::uint32_t> server_locks{0};
std::atomic<std::uint32_t> running_workers{0};

namespace {

static_assert(sizeof(ClassId) == sizeof(GUID));

bool is_preview_class(const GUID& id) { return std::memcmp(&id, &PREVIEW_HANDLER_CLSID, sizeof(GUID)) == 0; }

class ClassFactory final : public IClassFactory {
public:
    ClassFactory() { ++live_objects; }
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (given_address(&riid) == nullptr) return E_POINTER;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++ref_count_; }

    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG count = --ref_count_;
        if (count == 0) delete this;
        return count;
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* handler = new (std::nothrow) PreviewHandler();
        if (handler == nullptr) return E_OUTOFMEMORY;
        const HRESULT result = handler->QueryInterface(riid, ppv);
        handler->Release();
        return result;
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) {
            ++server_locks;
            return S_OK;
        }
        // An unmatched unlock leaves the count at 0.
        std::uint32_t count = server_locks.load();
        while (count != 0 && !server_locks.compare_exchange_weak(count, count - 1)) {
        }
        return S_OK;
    }

private:
    ~ClassFactory() { --live_objects; }

    std::atomic<ULONG> ref_count_{1};
};

}  // namespace
}  // namespace kalvix

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    using namespace kalvix;
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (given_address(&rclsid) == nullptr || given_address(&riid) == nullptr) return E_POINTER;
    if (!is_preview_class(rclsid)) return CLASS_E_CLASSNOTAVAILABLE;
    // Once in use, the library stays for the life of the process: the static C++ runtime keeps
    // memory from each load that an unload never gives back, and a preview host loads and frees
    // the library over and over. Pinning again changes nothing.
    (void)preview_module(GET_MODULE_HANDLE_EX_FLAG_PIN);
    auto* factory = new (std::nothrow) ClassFactory();
    if (factory == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = factory->QueryInterface(riid, ppv);
    factory->Release();
    return result;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    using namespace kalvix;
    if (live_objects.load() != 0 || server_locks.load() != 0 || running_workers.load() != 0) return S_FALSE;
    // The class's window procedure lives in this library: while a window of the class is still
    // there, its timer and paint would call into unloaded code.
    if (UnregisterClassW(PREVIEW_WINDOW_CLASS, preview_module())) return S_OK;
    return GetLastError() == ERROR_CLASS_DOES_NOT_EXIST ? S_OK : S_FALSE;
}
