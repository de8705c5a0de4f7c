#pragma once
// The preview handler object: IInitializeWithStream (its identity), IPreviewHandler,
// IObjectWithSite and IOleWindow on one reference count.
#include <atomic>
#include <cstdint>
#include <memory>

#include "base/byte_list.hpp"
#include "preview/preview_shared.hpp"
#include "preview/win32/preview_com.hpp"

namespace kalvix {

class PreviewHandler final : public IInitializeWithStream,
                             public IPreviewHandler,
                             public IObjectWithSite,
                             public IOleWindow {
public:
    PreviewHandler();
    PreviewHandler(const PreviewHandler&) = delete;
    PreviewHandler& operator=(const PreviewHandler&) = delete;

    // IUnknown, shared by the four interfaces.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IInitializeWithStream
    HRESULT STDMETHODCALLTYPE Initialize(IStream* pstream, DWORD grfMode) override;

    // IPreviewHandler
    HRESULT STDMETHODCALLTYPE SetWindow(HWND hwnd, const RECT* prc) override;
    HRESULT STDMETHODCALLTYPE SetRect(const RECT* prc) override;
    HRESULT STDMETHODCALLTYPE DoPreview() override;
    HRESULT STDMETHODCALLTYPE Unload() override;
    HRESULT STDMETHODCALLTYPE SetFocus() override;
    HRESULT STDMETHODCALLTYPE QueryFocus(HWND* phwnd) override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* pmsg) override;

    // IObjectWithSite
    HRESULT STDMETHODCALLTYPE SetSite(IUnknown* punk) override;
    HRESULT STDMETHODCALLTYPE GetSite(REFIID riid, void** ppv) override;

    // IOleWindow
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* phwnd) override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL fEnterMode) override;

private:
    ~PreviewHandler();

    // Cancels the running worker and waits for it a little; the window is left to the caller.
    void stop_render() noexcept;
    void destroy_child() noexcept;
    // Back to the placed state: no worker, window, bytes or stream, whatever the calls out started.
    void unload() noexcept;
    void move_child() noexcept;
    HRESULT start_preview();
    // Whether, since the DoPreview that counted `epoch` began, an Unload or another DoPreview ran
    // from inside one of its calls out, or the host let go of the handler.
    bool overtaken(std::uint64_t epoch) const noexcept;

    RECT rect_{};
    HWND parent_window_ = nullptr;
    HWND child_window_ = nullptr;
    std::shared_ptr<const ByteList> file_bytes_;
    IStream* stream_ = nullptr;
    IUnknown* site_ = nullptr;
    HANDLE render_thread_ = nullptr;
    std::shared_ptr<PreviewShared> shared_;
    // Counts every Unload and every DoPreview that gets past its first check.
    std::uint64_t epoch_ = 0;
    std::atomic<ULONG> ref_count_{1};
};

}  // namespace kalvix
