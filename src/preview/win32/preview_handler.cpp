#include "preview/win32/preview_handler.hpp"

#include <process.h>

#include <utility>

#include "preview/draw.hpp"
#include "preview/preview_layout.hpp"
#include "preview/stream_read.hpp"
#include "preview/win32/preview_window.hpp"

// Present in kernel32 but not declared by every MinGW-w64 release.
extern "C" HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);

namespace kalvix {
namespace {

constexpr DWORD CHILD_STYLE = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
constexpr const wchar_t* RENDER_THREAD_NAME = L"kalvix-preview";
// How long a stop waits for the worker to see its cancel flag before letting it go: the host's
// thread (on Windows joined to Explorer's input) must not wait for a stretch without checks.
constexpr DWORD WORKER_WAIT_MS = 50;

// What the worker thread owns: its own references to the bytes, the shared record and the library.
struct WorkerStart {
    std::shared_ptr<const ByteList> bytes;
    std::shared_ptr<PreviewShared> shared;
    std::size_t width;
    std::size_t height;
    HMODULE module;
};

// One load at a time in the process. A worker that was let go keeps what it decodes until it
// reaches its next check, and a user running through a folder lets one go at every selection:
// without the turn, their images would pile up in the host. The lock and the condition need no
// code to set up, so the library still runs nothing when it is loaded.
SRWLOCK load_lock = SRWLOCK_INIT;
CONDITION_VARIABLE load_done = CONDITION_VARIABLE_INIT;
bool load_running = false;

// Waits until no other worker loads, or until cancel is set; true when the turn is this worker's.
bool wait_for_turn(const std::atomic<bool>& cancel) noexcept {
    AcquireSRWLockExclusive(&load_lock);
    while (load_running && !cancel.load(std::memory_order_relaxed)) {
        SleepConditionVariableSRW(&load_done, &load_lock, INFINITE, 0);
    }
    const bool mine = !cancel.load(std::memory_order_relaxed);
    if (mine) load_running = true;
    ReleaseSRWLockExclusive(&load_lock);
    return mine;
}

void end_turn() noexcept {
    AcquireSRWLockExclusive(&load_lock);
    load_running = false;
    ReleaseSRWLockExclusive(&load_lock);
    WakeAllConditionVariable(&load_done);
}

// Wakes the waiting workers, so that one whose cancel was just set ends at once. Taking the lock
// first means a worker that read its flag before it was set is asleep by now, and hears this.
void wake_waiting_workers() noexcept {
    AcquireSRWLockExclusive(&load_lock);
    ReleaseSRWLockExclusive(&load_lock);
    WakeAllConditionVariable(&load_done);
}

unsigned __stdcall worker_main(void* argument) {
    HMODULE module = nullptr;
    {
        std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(argument));
        module = start->module;
        // The name only helps debuggers and profilers: its failure changes nothing.
        (void)SetThreadDescription(GetCurrentThread(), RENDER_THREAD_NAME);
        // Cancelled while waiting: nothing was loaded, and the slot stays empty.
        if (wait_for_turn(start->shared->cancel)) {
            render_worker(std::move(start->bytes), std::move(start->shared), start->width, start->height);
            // The worker's model and pixels are gone by now: the next load can begin.
            end_turn();
        }
    }
    --running_workers;
    // A worker that was let go may hold the last reference to the library: the thread ends in
    // the system's code, not in ours.
    FreeLibraryAndExitThread(module, 0);
}

// Holds a handler alive across a method that calls out: the host may let go of its last
// reference from in there (from a window notification or a stream read).
class KeepAlive {
public:
    explicit KeepAlive(PreviewHandler& object) : object_(object) { object_.AddRef(); }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;
    ~KeepAlive() { object_.Release(); }

private:
    PreviewHandler& object_;
};

}  // namespace

PreviewHandler::PreviewHandler() { ++live_objects; }

PreviewHandler::~PreviewHandler() { --live_objects; }

HRESULT PreviewHandler::QueryInterface(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (given_address(&riid) == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IInitializeWithStream)) {
        *ppv = static_cast<IInitializeWithStream*>(this);
    } else if (IsEqualIID(riid, IID_IPreviewHandler)) {
        *ppv = static_cast<IPreviewHandler*>(this);
    } else if (IsEqualIID(riid, IID_IObjectWithSite)) {
        *ppv = static_cast<IObjectWithSite*>(this);
    } else if (IsEqualIID(riid, IID_IOleWindow)) {
        *ppv = static_cast<IOleWindow*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG PreviewHandler::AddRef() { return ++ref_count_; }

ULONG PreviewHandler::Release() {
    const ULONG count = --ref_count_;
    if (count != 0) return count;
    // The teardown calls out (the window's destruction reaches the host's window, each Release
    // the host's object): a reference of its own keeps a call made from there from freeing the
    // object a second time.
    ref_count_ = 1;
    unload();
    if (IUnknown* site = std::exchange(site_, nullptr)) site->Release();
    delete this;
    return 0;
}

HRESULT PreviewHandler::Initialize(IStream* pstream, DWORD) {
    if (pstream == nullptr) return E_POINTER;
    if (stream_ != nullptr) return E_UNEXPECTED;
    pstream->AddRef();
    stream_ = pstream;
    return S_OK;
}

HRESULT PreviewHandler::SetWindow(HWND hwnd, const RECT* prc) {
    if (hwnd == nullptr || prc == nullptr) return E_INVALIDARG;
    const KeepAlive keep(*this);
    parent_window_ = hwnd;
    rect_ = *prc;
    if (child_window_ != nullptr) {
        SetParent(child_window_, hwnd);
        move_child();
    }
    return S_OK;
}

HRESULT PreviewHandler::SetRect(const RECT* prc) {
    if (prc == nullptr) return E_POINTER;
    const KeepAlive keep(*this);
    rect_ = *prc;
    if (child_window_ != nullptr) move_child();
    return S_OK;
}

HRESULT PreviewHandler::DoPreview() {
    const KeepAlive keep(*this);
    return guarded([&] { return start_preview(); });
}

HRESULT PreviewHandler::Unload() {
    const KeepAlive keep(*this);
    unload();
    return S_OK;
}

HRESULT PreviewHandler::SetFocus() {
    if (child_window_ == nullptr) return E_UNEXPECTED;
    ::SetFocus(child_window_);
    return S_OK;
}

HRESULT PreviewHandler::QueryFocus(HWND* phwnd) {
    if (phwnd == nullptr) return E_POINTER;
    *phwnd = ::GetFocus();
    return S_OK;
}

HRESULT PreviewHandler::TranslateAccelerator(MSG* pmsg) {
    if (pmsg == nullptr) return E_POINTER;
    if (site_ == nullptr) return S_FALSE;
    IPreviewHandlerFrame* frame = nullptr;
    if (FAILED(site_->QueryInterface(IID_IPreviewHandlerFrame, reinterpret_cast<void**>(&frame))) || frame == nullptr) {
        return S_FALSE;
    }
    const HRESULT result = frame->TranslateAccelerator(pmsg);
    frame->Release();
    return result;
}

HRESULT PreviewHandler::SetSite(IUnknown* punk) {
    if (punk != nullptr) punk->AddRef();
    if (IUnknown* previous = std::exchange(site_, punk)) previous->Release();
    return S_OK;
}

HRESULT PreviewHandler::GetSite(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (given_address(&riid) == nullptr) return E_POINTER;
    if (site_ == nullptr) return E_FAIL;
    return site_->QueryInterface(riid, ppv);
}

HRESULT PreviewHandler::GetWindow(HWND* phwnd) {
    if (phwnd == nullptr) return E_POINTER;
    *phwnd = child_window_ != nullptr ? child_window_ : parent_window_;
    return S_OK;
}

HRESULT PreviewHandler::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

void PreviewHandler::stop_render() noexcept {
    if (const std::shared_ptr<PreviewShared> shared = std::exchange(shared_, nullptr)) {
        shared->cancel.store(true, std::memory_order_relaxed);
        wake_waiting_workers();
    }
    if (const HANDLE thread = std::exchange(render_thread_, nullptr)) {
        // A worker still busy after the wait is inside a stretch without checks (the image
        // decoder): it owns what it uses and ends on its own at its next check. The next worker
        // waits for it before loading.
        WaitForSingleObject(thread, WORKER_WAIT_MS);
        CloseHandle(thread);
    }
}

void PreviewHandler::destroy_child() noexcept {
    // The window procedure frees the window's state on its way out.
    const HWND child = std::exchange(child_window_, nullptr);
    if (child == nullptr) return;
    if (GetWindowThreadProcessId(child, nullptr) == GetCurrentThreadId()) {
        DestroyWindow(child);
    } else {
        // Only the window's own thread can destroy it; that thread may be waiting for this one,
        // so it is asked without waiting for the answer.
        PostMessageW(child, DESTROY_PREVIEW_MESSAGE, 0, 0);
    }
}

void PreviewHandler::unload() noexcept {
    // Each step calls out, and the host may start things again from there (a DoPreview from the
    // parent window's notice of the child going): go round until nothing is left.
    do {
        ++epoch_;
        stop_render();
        destroy_child();
        file_bytes_.reset();
        if (IStream* stream = std::exchange(stream_, nullptr)) stream->Release();
    } while (render_thread_ != nullptr || shared_ || child_window_ != nullptr || file_bytes_ || stream_ != nullptr);
}

void PreviewHandler::move_child() noexcept {
    MoveWindow(child_window_, rect_.left, rect_.top, window_extent(rect_.left, rect_.right),
               window_extent(rect_.top, rect_.bottom), TRUE);
}

bool PreviewHandler::overtaken(std::uint64_t epoch) const noexcept {
    // DoPreview holds one reference itself: the host holds none when that is the only one left.
    return epoch != epoch_ || ref_count_.load() == 1;
}

// A host that waits for a stream of another apartment dispatches incoming calls meanwhile, and the
// parent window hears of its children coming and going: the host can call the handler from inside
// the stream read and from inside the creation and destruction of the child window. After each
// of them, a DoPreview that was overtaken gives up with E_ABORT and starts nothing.
HRESULT PreviewHandler::start_preview() {
    if (parent_window_ == nullptr || stream_ == nullptr) return E_UNEXPECTED;
    const std::uint64_t epoch = ++epoch_;
    stop_render();
    destroy_child();
    if (overtaken(epoch)) return E_ABORT;
    if (!file_bytes_) {
        // Held for the whole read: an Unload inside it releases the handler's reference.
        const std::unique_ptr<IStream, decltype([](IStream* s) { s->Release(); })> stream(stream_);
        stream->AddRef();
        auto read = read_glb_stream([&stream](std::uint8_t* buffer, std::uint32_t size, std::uint32_t* count) {
            ULONG got = 0;
            const HRESULT result = stream->Read(buffer, size, &got);
            *count = got;
            return static_cast<HResult>(result);
        });
        if (overtaken(epoch)) return E_ABORT;
        if (!read) return static_cast<HRESULT>(read.error());
        file_bytes_ = std::move(*read);
    }
    const RECT rect = rect_;

    // Everything that can run out of memory comes before the window exists.
    auto shared = std::make_shared<PreviewShared>();
    auto state = std::make_unique<PreviewWindowState>();
    state->shared = shared;
    auto start = std::make_unique<WorkerStart>(WorkerStart{file_bytes_, shared, render_extent(rect.left, rect.right),
                                                           render_extent(rect.top, rect.bottom), nullptr});

    const HINSTANCE instance = preview_module();
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = preview_window_proc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = PREVIEW_WINDOW_CLASS;
    RegisterClassW(&window_class);  // fails harmlessly once the class exists

    const HWND parent = parent_window_;
    const HWND child = CreateWindowExW(0, PREVIEW_WINDOW_CLASS, nullptr, CHILD_STYLE, rect.left, rect.top,
                                       window_extent(rect.left, rect.right), window_extent(rect.top, rect.bottom),
                                       parent, nullptr, instance, nullptr);
    if (child == nullptr) return E_FAIL;
    if (overtaken(epoch)) {
        DestroyWindow(child);
        return E_ABORT;
    }
    child_window_ = child;
    SetWindowLongPtrW(child_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.release()));
    // A SetWindow or SetRect made while the window was being created found no window to move.
    // The render size stays the one taken above; the window scales the picture.
    if (parent_window_ != parent) SetParent(child_window_, parent_window_);
    if (!EqualRect(&rect_, &rect)) move_child();
    if (overtaken(epoch)) return E_ABORT;

    // Without its timer the window would show its loading text for ever.
    if (SetTimer(child_window_, POLL_TIMER_ID, POLL_INTERVAL_MS, nullptr) == 0) {
        const DWORD error = GetLastError();
        destroy_child();
        return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }

    // The worker holds the library: one that was let go may outlive every object of it.
    start->module = preview_module(0);
    if (start->module == nullptr) {
        destroy_child();
        return E_FAIL;
    }
    ++running_workers;
    const std::uintptr_t thread = _beginthreadex(nullptr, 0, worker_main, start.get(), 0, nullptr);
    if (thread == 0) {
        --running_workers;
        FreeLibrary(start->module);
        destroy_child();
        return E_FAIL;
    }
    start.release();  // the thread owns it now
    render_thread_ = reinterpret_cast<HANDLE>(thread);
    shared_ = std::move(shared);
    return S_OK;
}

}  // namespace kalvix
