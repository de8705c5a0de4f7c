// A small COM host for kalvix-preview.dll, as the shell's preview host drives it: loads the library
// by path, makes handlers through its class factory, gives them streams and a parent window, pumps
// messages, and reads the child window's pixels back.
#include <windows.h>

#include <ocidl.h>
#include <oleidl.h>
#include <propsys.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "preview/draw.hpp"
#include "preview/load_glb_bytes.hpp"
#include "preview/preview_clsid.hpp"
#include "support/gltf_builder.hpp"
#include "support/large_json_glb.hpp"

// Rectangles compare in the checks; found by argument lookup, so beside RECT itself.
bool operator==(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

namespace {

using namespace kalvix;
using Clock = std::chrono::steady_clock;

// The exports, called with pointers so that NULL can be passed where the platform has references.
using GetClassObjectFn = HRESULT(WINAPI*)(const GUID*, const GUID*, void**);
using CanUnloadNowFn = HRESULT(WINAPI*)();

HMODULE library = nullptr;
GetClassObjectFn get_class_object = nullptr;
CanUnloadNowFn can_unload_now = nullptr;
HWND host_window = nullptr;
// Run when the host window hears that a child window of it was created or is being destroyed,
// as a shell's window may.
std::function<void()> on_child_created;
std::function<void()> on_child_destroyed;

const GUID& preview_clsid() { return *reinterpret_cast<const GUID*>(&PREVIEW_HANDLER_CLSID); }

std::wstring beside_me(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1) + name;
}

// Loads the library beside the host and finds its exports.
bool load_library() {
    library = LoadLibraryW(beside_me(PREVIEW_LIBRARY_NAME).c_str());
    if (library == nullptr) return false;
    get_class_object = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "DllGetClassObject")));
    can_unload_now = reinterpret_cast<CanUnloadNowFn>(reinterpret_cast<void (*)()>(GetProcAddress(library, "DllCanUnloadNow")));
    return get_class_object != nullptr && can_unload_now != nullptr;
}

// Method slots called through the method table, with a NULL where the signature has a reference.
HRESULT raw_query(IUnknown* object, const IID* riid, void** ppv) {
    using Fn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, const IID*, void**);
    return (*reinterpret_cast<Fn**>(object))[0](object, riid, ppv);
}
HRESULT raw_create_instance(IClassFactory* factory, IUnknown* outer, const IID* riid, void** ppv) {
    using Fn = HRESULT(STDMETHODCALLTYPE*)(IClassFactory*, IUnknown*, const IID*, void**);
    return (*reinterpret_cast<Fn**>(factory))[3](factory, outer, riid, ppv);
}
HRESULT raw_get_site(IObjectWithSite* object, const IID* riid, void** ppv) {
    using Fn = HRESULT(STDMETHODCALLTYPE*)(IObjectWithSite*, const IID*, void**);
    return (*reinterpret_cast<Fn**>(object))[4](object, riid, ppv);
}

ULONG ref_count(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Pumps messages until done() holds or the time runs out.
bool pump_until(const std::function<bool()>& done, int milliseconds = 20000) {
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < end) {
        pump();
        if (done()) return true;
        Sleep(5);
    }
    return false;
}

// A worker that missed its cancel for a moment is let go and ends on its own: the library is
// free to go once it has.
bool unloadable_soon() {
    return pump_until([] { return can_unload_now() == S_OK; }, 5000);
}

IClassFactory* factory() {
    IClassFactory* f = nullptr;
    EXPECT_EQ(get_class_object(&preview_clsid(), &IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
    return f;
}

template <class T>
T* query(IUnknown* object, const IID& iid) {
    T* out = nullptr;
    EXPECT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(&out)), S_OK);
    return out;
}

// A handler as the host holds it: its IPreviewHandler, the other interfaces on demand.
IPreviewHandler* new_handler() {
    IClassFactory* f = factory();
    IPreviewHandler* handler = nullptr;
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IPreviewHandler, reinterpret_cast<void**>(&handler)), S_OK);
    f->Release();
    return handler;
}

HRESULT initialize(IPreviewHandler* handler, IStream* stream) {
    IInitializeWithStream* init = query<IInitializeWithStream>(handler, IID_IInitializeWithStream);
    const HRESULT result = init->Initialize(stream, STGM_READ);
    init->Release();
    return result;
}

HWND child_of(IPreviewHandler* handler) {
    IOleWindow* window = query<IOleWindow>(handler, IID_IOleWindow);
    HWND hwnd = nullptr;
    window->GetWindow(&hwnd);
    window->Release();
    // Without a child the handler names its parent, a top-level window.
    return hwnd != nullptr && (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) != 0 ? hwnd : nullptr;
}

ByteList read_fixture(const char* name) {
    std::string folder = KALVIX_FIXTURE_DIR;
    if (folder.starts_with("/")) folder = "Z:" + folder;  // the Unix root as Wine maps it
    std::ifstream in(folder + "/" + name, std::ios::binary);
    return ByteList(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------- test streams

// Reads follow a script; the stream counts its reads and any seek.
class TestStream final : public IStream {
public:
    // Each read hands out the next bytes and answers with the step's result; count_override
    // claims another count than was handed out.
    struct Step {
        std::uint32_t count;
        HRESULT result;
        std::int64_t claimed = -1;
    };

    TestStream(ByteList bytes, std::vector<Step> steps) : bytes_(std::move(bytes)), steps_(std::move(steps)) {}

    int reads = 0;
    int seeks = 0;
    // Called at the start of each Read with its number (from 1), before any bytes are handed out:
    // what a host can do while a handler waits on a stream of another apartment.
    std::function<void(int read)> on_read;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IStream) && !IsEqualIID(riid, IID_ISequentialStream))
            return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* count) override {
        const Step step = steps_[std::min<std::size_t>(reads, steps_.size() - 1)];
        ++reads;
        if (on_read) on_read(reads);
        const std::size_t n = std::min<std::size_t>({step.count, size, bytes_.size() - std::min(at_, bytes_.size())});
        if (n > 0) std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        *count = step.claimed >= 0 ? static_cast<ULONG>(step.claimed) : static_cast<ULONG>(n);
        return step.result;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override {
        ++seeks;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    ~TestStream() = default;
    ByteList bytes_;
    std::vector<Step> steps_;
    std::size_t at_ = 0;
    std::atomic<ULONG> refs_{1};
};

// The whole of bytes in chunks of up to 64 KiB, then S_FALSE with nothing.
TestStream* stream_of(ByteList bytes) {
    return new TestStream(std::move(bytes), {{65536, S_OK, -1}});
}

// ---------------------------------------------------------------- pixels

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // 0x00RRGGBB
    bool operator==(const Pixels&) const = default;
};

// A top-down 32-bit bitmap and a memory DC drawing into it.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    std::uint32_t* bits = nullptr;
    int width, height;
    Canvas(int w, int h) : width(w), height(h) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc = CreateCompatibleDC(nullptr);
        void* memory = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
        bits = static_cast<std::uint32_t*>(memory);
        old = SelectObject(dc, bitmap);
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    Pixels pixels() const {
        GdiFlush();
        Pixels out{width, height, std::vector<std::uint32_t>(bits, bits + width * height)};
        for (auto& p : out.rgb) p &= 0xFFFFFF;
        return out;
    }
};

Pixels window_pixels(HWND hwnd) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    Canvas canvas(rc.right, rc.bottom);
    const HDC dc = GetDC(hwnd);
    BitBlt(canvas.dc, 0, 0, rc.right, rc.bottom, dc, 0, 0, SRCCOPY);
    ReleaseDC(hwnd, dc);
    return canvas.pixels();
}

// What the window should show for a text: the background and the text centred in the default font.
Pixels text_picture(HWND hwnd, const wchar_t* text) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    Canvas canvas(rc.right, rc.bottom);
    const HBRUSH brush = CreateSolidBrush(0x00221B17);
    FillRect(canvas.dc, &rc, brush);
    DeleteObject(brush);
    SetBkMode(canvas.dc, TRANSPARENT);
    SetTextColor(canvas.dc, 0x00EEEEEE);
    DrawTextW(canvas.dc, text, static_cast<int>(wcslen(text)), &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    return canvas.pixels();
}

const wchar_t* LOADING = L"Loading 3D preview\u2026";
const wchar_t* UNAVAILABLE = L"Preview unavailable";

bool shows(HWND hwnd, const Pixels& expected) {
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return window_pixels(hwnd) == expected;
}

// What a client area of width x height shows with image stretched onto the rectangle at.
Pixels placed(const Pixels& image, int width, int height, const RECT& at) {
    Canvas canvas(width, height);
    const RECT all{0, 0, width, height};
    const HBRUSH brush = CreateSolidBrush(0x00221B17);
    FillRect(canvas.dc, &all, brush);
    DeleteObject(brush);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    StretchDIBits(canvas.dc, at.left, at.top, at.right - at.left, at.bottom - at.top, 0, 0, image.width, image.height,
                  image.rgb.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    return canvas.pixels();
}

// The renderer's own picture of bytes at a size, as 0x00RRGGBB.
Pixels rendered(const ByteList& bytes, int width, int height) {
    const std::atomic<bool> cancel{false};
    auto pixels = render_preview(bytes, width, height, cancel);
    EXPECT_TRUE(pixels);
    return Pixels{width, height, pixels ? *pixels : std::vector<std::uint32_t>()};
}

// A GLB of one node showing one mesh of these triangles.
ByteList mesh_glb(const std::vector<std::array<float, 3>>& positions, const std::vector<std::uint32_t>& indices) {
    kalvix::testing::GltfBuilder b;
    const int position_accessor = b.positions(positions);
    const int index_accessor = b.indices(indices);
    const int mesh = b.mesh(nlohmann::json::array({{{"attributes", {{"POSITION", position_accessor}}}, {"indices", index_accessor}}}));
    b.push("scenes", {{"nodes", {b.node({{"mesh", mesh}})}}});
    return b.glb();
}

// A closed, bumpy surface of about 2 * around * across triangles, as a GLB.
ByteList big_glb(std::uint32_t around, std::uint32_t across) {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::uint32_t> indices;
    for (std::uint32_t i = 0; i < around; ++i) {
        const double a = 6.283185307179586 * i / around;
        for (std::uint32_t j = 0; j < across; ++j) {
            const double b = 6.283185307179586 * j / across;
            const double r = 0.4 + 0.04 * std::sin(7 * a) * std::sin(5 * b);
            const double ring = 1.0 + r * std::cos(b);
            positions.push_back({static_cast<float>(ring * std::cos(a)), static_cast<float>(r * std::sin(b)),
                                 static_cast<float>(ring * std::sin(a))});
            const std::uint32_t p = i * across + j, q = i * across + (j + 1) % across;
            const std::uint32_t s = ((i + 1) % around) * across + (j + 1) % across, t = ((i + 1) % around) * across + j;
            indices.insert(indices.end(), {p, q, s, p, s, t});
        }
    }
    return mesh_glb(positions, indices);
}

// One block of a zlib stream in fixed Huffman codes, written bit by bit.
class FixedHuffmanBlock {
public:
    explicit FixedHuffmanBlock(std::size_t expected_bytes) {
        out_.reserve(expected_bytes + 16);
        put(0b011, 3);  // the last block, fixed codes
    }

    void literal(std::uint8_t b) {
        if (b < 144) {
            code(0x30 + b, 8);
        } else {
            code(0x190 + b - 144, 9);
        }
    }

    // A copy of 258 bytes (the longest), from distance (1 to 32768) bytes back.
    void copy_258(std::uint32_t distance) {
        code(0xC5, 8);  // length symbol 285: 258 bytes, no extra bits
        // Distance codes 0-3 stand for 1-4; each pair after them doubles the span, with one more
        // extra bit.
        std::uint32_t c = 0, base = 1;
        for (;;) {
            const int extra = c < 4 ? 0 : static_cast<int>(c / 2 - 1);
            if (distance < base + (1u << extra)) {
                code(c, 5);
                put(distance - base, extra);
                return;
            }
            base += 1u << extra;
            ++c;
        }
    }

    // Ends the block and the stream with the Adler-32 of the data the stream holds.
    std::vector<std::uint8_t> finish(std::uint32_t adler) {
        code(0, 7);  // end of block
        if (count_ > 0) put(0, 8 - count_);
        kalvix::testing::put_be32(out_, adler);
        return std::move(out_);
    }

private:
    void put(std::uint32_t value, int length) {
        bits_ |= std::uint64_t{value} << count_;
        for (count_ += length; count_ >= 8; count_ -= 8, bits_ >>= 8) out_.push_back(static_cast<std::uint8_t>(bits_));
    }
    // Huffman codes are sent from their most significant bit.
    void code(std::uint32_t value, int length) {
        std::uint32_t reversed = 0;
        for (int i = 0; i < length; ++i) reversed |= ((value >> i) & 1u) << (length - 1 - i);
        put(reversed, length);
    }

    std::vector<std::uint8_t> out_{0x78, 0x01};
    std::uint64_t bits_ = 0;
    int count_ = 0;
};

// Adds the bytes to a running Adler-32 (a, s), in runs short enough that the 64-bit sums cannot
// wrap before the modulo.
void adler_add(std::uint64_t& a, std::uint64_t& s, std::span<const std::uint8_t> data) {
    for (std::size_t i = 0; i < data.size();) {
        for (const std::size_t end = std::min(data.size(), i + 4096); i < end; ++i) s += a += data[i];
        a %= 65521;
        s %= 65521;
    }
}

// A zlib stream of one block of fixed Huffman codes holding every byte as a literal: what the
// decoder makes of noise, bit by bit, with no long copies to speed it up.
std::vector<std::uint8_t> zlib_literals(std::span<const std::uint8_t> data) {
    FixedHuffmanBlock block(data.size() * 9 / 8);
    for (const std::uint8_t b : data) block.literal(b);
    std::uint64_t a = 1, s = 0;
    adler_add(a, s, data);
    return block.finish(static_cast<std::uint32_t>((s << 16) | a));
}

// A zlib stream of `rows` copies of row (at most 32768 bytes): the first as literals, then long
// copies of the row before, so that a large image stays a small file.
std::vector<std::uint8_t> zlib_repeated_rows(std::span<const std::uint8_t> row, std::size_t rows) {
    const std::size_t total = row.size() * rows;
    FixedHuffmanBlock block(total / 258 * 26 / 8 + row.size() * 9 / 8);
    for (const std::uint8_t b : row) block.literal(b);
    std::size_t at = row.size();
    for (; at + 258 <= total; at += 258) block.copy_258(static_cast<std::uint32_t>(row.size()));
    for (; at < total; ++at) block.literal(row[at % row.size()]);
    std::uint64_t a = 1, s = 0;
    for (std::size_t r = 0; r < rows; ++r) adler_add(a, s, row);
    return block.finish(static_cast<std::uint32_t>((s << 16) | a));
}

// A PNG of side x side RGB pixels (8 bits each) from its zlib stream.
std::vector<std::uint8_t> rgb_png(std::uint32_t side, std::span<const std::uint8_t> zlib) {
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> header;
    kalvix::testing::put_be32(header, side);
    kalvix::testing::put_be32(header, side);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    kalvix::testing::png_chunk(png, "IHDR", header);
    kalvix::testing::png_chunk(png, "IDAT", zlib);
    kalvix::testing::png_chunk(png, "IEND", {});
    return png;
}

// A GLB of one square textured with the image (its MIME type given).
ByteList textured_square_glb(std::span<const std::uint8_t> image, const char* mime_type) {
    kalvix::testing::GltfBuilder b;
    const int positions = b.positions({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}});
    const int uvs = b.uvs({{0, 1}, {1, 1}, {1, 0}, {0, 0}});
    const int indices = b.indices({0, 1, 2, 0, 2, 3});
    b.push("images", {{"bufferView", b.view(image)}, {"mimeType", mime_type}});
    b.push("textures", {{"source", 0}});
    b.push("materials", {{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}});
    const int mesh = b.mesh(nlohmann::json::array(
        {{{"attributes", {{"POSITION", positions}, {"TEXCOORD_0", uvs}}}, {"indices", indices}, {"material", 0}}}));
    b.push("scenes", {{"nodes", {b.node({{"mesh", mesh}})}}});
    return b.glb();
}

// A GLB textured with a side x side PNG of vertical stripes: a small file that decodes to a large
// image (side at most 10922, so that a row is a distance the stream can copy from).
ByteList striped_texture_glb(std::uint32_t side) {
    std::vector<std::uint8_t> row(std::size_t{side} * 3 + 1, 0);  // a filter byte (none), then RGB
    for (std::uint32_t x = 0; x < side; ++x) {
        row[1 + 3 * x] = static_cast<std::uint8_t>(x * 255 / side);
        row[2 + 3 * x] = static_cast<std::uint8_t>((x / 64) % 2 == 0 ? 200 : 60);
        row[3 + 3 * x] = static_cast<std::uint8_t>(255 - x * 255 / side);
    }
    return textured_square_glb(rgb_png(side, zlib_repeated_rows(row, side)), "image/png");
}

// A GLB of one square textured with a side x side PNG of noise: quick to read, long to decode,
// and the image library's decoder has no cancel check.
ByteList noise_texture_glb(std::uint32_t side) {
    const std::size_t row = std::size_t{side} * 3 + 1;  // a filter byte (none), then RGB
    ByteList raw(row * side);
    std::uint32_t state = 2463534242u;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        raw[i] = i % row == 0 ? 0 : static_cast<std::uint8_t>(state);
    }
    return textured_square_glb(rgb_png(side, zlib_literals(raw)), "image/png");
}

// The ids of this process's threads that carry the worker's name.
std::vector<DWORD> preview_workers() {
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto get = reinterpret_cast<GetDescription>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    std::vector<DWORD> ids;
    if (get == nullptr) return ids;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
        if (const HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID)) {
            PWSTR name = nullptr;
            if (SUCCEEDED(get(thread, &name)) && name != nullptr) {
                if (std::wstring(name) == L"kalvix-preview") ids.push_back(entry.th32ThreadID);
                LocalFree(name);
            }
            CloseHandle(thread);
        }
    }
    CloseHandle(snapshot);
    return ids;
}

bool named_worker_running() { return !preview_workers().empty(); }

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Squares stacked close together, each filling much of the picture: quick to load, long to draw.
const ByteList& large_model() {
    static const ByteList glb = [] {
        std::vector<std::array<float, 3>> positions;
        std::vector<std::uint32_t> indices;
        for (std::uint32_t k = 0; k < 3000; ++k) {
            const float z = 0.0001f * static_cast<float>(k);
            const std::uint32_t p = static_cast<std::uint32_t>(positions.size());
            positions.insert(positions.end(), {{-1, -1, z}, {1, -1, z}, {1, 1, z}, {-1, 1, z}});
            indices.insert(indices.end(), {p, p + 1, p + 2, p, p + 2, p + 3});
        }
        return mesh_glb(positions, indices);
    }();
    return glb;
}

IStream* memory_stream(const ByteList& bytes) {
    IStream* stream = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
    EXPECT_NE(stream, nullptr);
    return stream;
}

const RECT PANE{10, 20, 310, 220};  // 300 x 200
const RECT other_rect{30, 40, 230, 140};

// A second top-level window to move a preview to.
HWND another_parent() {
    const HWND other = CreateWindowExW(0, L"KalvixPreviewTestHost", L"other host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                       nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowPos(other, HWND_TOP, 860, 680, 400, 300, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    return other;
}

// Where a child window stands in its parent's client area.
RECT placement(HWND child) {
    RECT at;
    GetWindowRect(child, &at);
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&at), 2);
    return at;
}

// A handler with stream and a parent window, after DoPreview (which is expected to give expected).
IPreviewHandler* previewing(IStream* stream, const RECT& rect, HRESULT expected = S_OK) {
    IPreviewHandler* handler = new_handler();
    EXPECT_EQ(initialize(handler, stream), S_OK);
    EXPECT_EQ(handler->SetWindow(host_window, &rect), S_OK);
    EXPECT_EQ(handler->DoPreview(), expected);
    return handler;
}

// ---------------------------------------------------------------- exports and factory

TEST(PreviewServer, FreshLibraryCanUnload) { EXPECT_TRUE(unloadable_soon()); }

TEST(PreviewServer, GetClassObjectRows) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(get_class_object(&preview_clsid(), &IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(get_class_object(nullptr, &IID_IClassFactory, &out), E_POINTER);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(get_class_object(&preview_clsid(), nullptr, &out), E_POINTER);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(get_class_object(&IID_IClassFactory, &IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(get_class_object(&preview_clsid(), &IID_IPreviewHandler, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(unloadable_soon()) << "a refused interface leaves no factory behind";

    for (const IID* iid : {&IID_IUnknown, &IID_IClassFactory}) {
        IUnknown* f = nullptr;
        ASSERT_EQ(get_class_object(&preview_clsid(), iid, reinterpret_cast<void**>(&f)), S_OK);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(ref_count(f), 1u);
        EXPECT_EQ(can_unload_now(), S_FALSE);
        EXPECT_EQ(f->Release(), 0u);
        EXPECT_TRUE(unloadable_soon());
    }
}

TEST(PreviewServer, ClassFactoryRows) {
    IClassFactory* f = factory();
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(raw_query(f, &IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(raw_query(f, nullptr, &out), E_POINTER);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(raw_query(f, &IID_IPreviewHandler, &out), E_NOINTERFACE);
    EXPECT_EQ(ref_count(f), 1u);

    // Never called: any outer object is refused.
    IUnknown* outer = reinterpret_cast<IUnknown*>(&out);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(raw_create_instance(f, outer, &IID_IPreviewHandler, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(raw_create_instance(f, nullptr, &IID_IPreviewHandler, nullptr), E_POINTER);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(raw_create_instance(f, nullptr, nullptr, &out), E_POINTER);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(raw_create_instance(f, nullptr, &IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    // Locks: an unmatched unlock leaves the count at 0.
    EXPECT_EQ(f->LockServer(FALSE), S_OK);
    EXPECT_EQ(f->Release(), 0u);
    EXPECT_TRUE(unloadable_soon()) << "nothing made, no lock left";
    f = factory();
    EXPECT_EQ(f->LockServer(TRUE), S_OK);
    f->Release();
    EXPECT_EQ(can_unload_now(), S_FALSE);
    f = factory();
    EXPECT_EQ(f->LockServer(FALSE), S_OK);
    f->Release();
    EXPECT_TRUE(unloadable_soon());
}

TEST(PreviewServer, CanUnloadOnlyWithoutWindowsOfItsClass) {
    IPreviewHandler* handler = previewing(stream_of(read_fixture("textured_quad.glb")), PANE);
    WNDCLASSW info;
    EXPECT_TRUE(GetClassInfoW(library, L"KalvixPreviewWindow", &info));
    EXPECT_EQ(can_unload_now(), S_FALSE);
    EXPECT_TRUE(GetClassInfoW(library, L"KalvixPreviewWindow", &info)) << "still registered";
    EXPECT_EQ(handler->Release(), 0u);

    // A window of the class that outlived its handler keeps the library in.
    const HWND stray = CreateWindowExW(0, L"KalvixPreviewWindow", nullptr, WS_CHILD, 0, 0, 10, 10, host_window,
                                       nullptr, library, nullptr);
    ASSERT_NE(stray, nullptr);
    EXPECT_EQ(can_unload_now(), S_FALSE);
    DestroyWindow(stray);
    EXPECT_TRUE(unloadable_soon());
    EXPECT_FALSE(GetClassInfoW(library, L"KalvixPreviewWindow", &info)) << "unregistered";
    EXPECT_TRUE(unloadable_soon()) << "a class that is gone already";
}

// ---------------------------------------------------------------- handler object

TEST(PreviewHandler, OneIdentityAndOneCount) {
    IPreviewHandler* handler = new_handler();
    IInitializeWithStream* init = query<IInitializeWithStream>(handler, IID_IInitializeWithStream);
    IObjectWithSite* site = query<IObjectWithSite>(handler, IID_IObjectWithSite);
    IOleWindow* window = query<IOleWindow>(handler, IID_IOleWindow);
    for (IUnknown* entry : {static_cast<IUnknown*>(handler), static_cast<IUnknown*>(init), static_cast<IUnknown*>(site),
                            static_cast<IUnknown*>(window)}) {
        IUnknown* identity = query<IUnknown>(entry, IID_IUnknown);
        EXPECT_EQ(identity, static_cast<IUnknown*>(init));
        identity->Release();
    }
    EXPECT_EQ(ref_count(handler), 4u);
    void* out = reinterpret_cast<void*>(1);
    for (const IID* iid : {&IID_IPreviewHandlerFrame, &IID_IClassFactory, &IID_IStream}) {
        EXPECT_EQ(window->QueryInterface(*iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(raw_query(site, nullptr, &out), E_POINTER);
    EXPECT_EQ(raw_query(site, &IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(ref_count(handler), 4u);
    init->Release();
    site->Release();
    window->Release();
    EXPECT_EQ(handler->Release(), 0u);
    EXPECT_TRUE(unloadable_soon());
}

// A site that may offer a preview handler frame answering TranslateAccelerator with `answer`.
class TestSite final : public IPreviewHandlerFrame {
public:
    TestSite(bool frame, HRESULT answer) : frame_(frame), answer_(answer) {}
    std::atomic<ULONG> refs{1};
    int translated = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || (frame_ && IsEqualIID(riid, IID_IPreviewHandlerFrame))) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetWindowContext(PREVIEWHANDLERFRAMEINFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override {
        ++translated;
        return answer_;
    }

private:
    bool frame_;
    HRESULT answer_;
};

TEST(PreviewHandler, MethodRows) {
    IPreviewHandler* handler = new_handler();
    IObjectWithSite* with_site = query<IObjectWithSite>(handler, IID_IObjectWithSite);
    IOleWindow* window = query<IOleWindow>(handler, IID_IOleWindow);
    IInitializeWithStream* init = query<IInitializeWithStream>(handler, IID_IInitializeWithStream);

    EXPECT_EQ(init->Initialize(nullptr, STGM_READ), E_POINTER);
    const RECT rect{0, 0, 100, 100};
    EXPECT_EQ(handler->SetWindow(nullptr, &rect), E_INVALIDARG);
    EXPECT_EQ(handler->SetWindow(host_window, nullptr), E_INVALIDARG);
    EXPECT_EQ(handler->SetRect(nullptr), E_POINTER);
    EXPECT_EQ(handler->SetFocus(), E_UNEXPECTED);
    HWND hwnd = host_window;
    EXPECT_EQ(window->GetWindow(&hwnd), S_OK);
    EXPECT_EQ(hwnd, nullptr);
    EXPECT_EQ(window->GetWindow(nullptr), E_POINTER);
    EXPECT_EQ(window->ContextSensitiveHelp(TRUE), E_NOTIMPL);
    EXPECT_EQ(handler->QueryFocus(nullptr), E_POINTER);
    EXPECT_EQ(handler->QueryFocus(&hwnd), S_OK);
    EXPECT_EQ(handler->TranslateAccelerator(nullptr), E_POINTER);
    MSG msg{};
    EXPECT_EQ(handler->TranslateAccelerator(&msg), S_FALSE) << "no site";

    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(raw_get_site(with_site, &IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(raw_get_site(with_site, nullptr, &out), E_POINTER);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(with_site->GetSite(IID_IUnknown, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);

    TestSite plain(false, S_OK), frame_ok(true, S_OK), frame_false(true, S_FALSE);
    EXPECT_EQ(with_site->SetSite(&plain), S_OK);
    EXPECT_EQ(plain.refs, 2u);
    EXPECT_EQ(handler->TranslateAccelerator(&msg), S_FALSE) << "a site without a frame";
    EXPECT_EQ(with_site->GetSite(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<IUnknown*>(&plain));
    plain.Release();
    EXPECT_EQ(with_site->GetSite(IID_IPreviewHandlerFrame, &out), E_NOINTERFACE);
    for (TestSite* site : {&frame_ok, &frame_false}) {
        EXPECT_EQ(with_site->SetSite(site), S_OK);
        const HRESULT answer = site == &frame_ok ? S_OK : S_FALSE;
        EXPECT_EQ(handler->TranslateAccelerator(&msg), answer);
        EXPECT_EQ(site->translated, 1);
        EXPECT_EQ(site->refs, 2u) << "the frame is not kept";
    }
    EXPECT_EQ(plain.refs, 1u) << "the previous site is released";
    EXPECT_EQ(with_site->SetSite(nullptr), S_OK);
    EXPECT_EQ(frame_false.refs, 1u);

    // DoPreview needs a stream and a window, and makes no window without them.
    EXPECT_EQ(handler->DoPreview(), E_UNEXPECTED);
    EXPECT_EQ(handler->SetWindow(host_window, &PANE), S_OK);
    EXPECT_EQ(handler->DoPreview(), E_UNEXPECTED);
    EXPECT_EQ(child_of(handler), nullptr);
    EXPECT_EQ(window->GetWindow(&hwnd), S_OK);
    EXPECT_EQ(hwnd, host_window);

    TestStream* first = stream_of(read_fixture("textured_quad.glb"));
    TestStream* second = stream_of(read_fixture("textured_quad.glb"));
    EXPECT_EQ(init->Initialize(first, STGM_READ), S_OK);
    EXPECT_EQ(init->Initialize(second, STGM_READ), E_UNEXPECTED);
    EXPECT_EQ(handler->DoPreview(), S_OK);
    EXPECT_GT(first->reads, 0);
    EXPECT_EQ(second->reads, 0);
    EXPECT_EQ(handler->SetFocus(), S_OK);
    EXPECT_EQ(handler->Unload(), S_OK);
    EXPECT_EQ(child_of(handler), nullptr);
    EXPECT_EQ(first->Release(), 0u) << "the stream is released";
    EXPECT_EQ(init->Initialize(second, STGM_READ), S_OK);
    EXPECT_EQ(handler->DoPreview(), S_OK);
    EXPECT_GT(second->reads, 0);
    EXPECT_EQ(second->seeks, 0);

    init->Release();
    window->Release();
    with_site->Release();
    EXPECT_EQ(handler->Release(), 0u);
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_TRUE(unloadable_soon());
}

// ---------------------------------------------------------------- streams

TEST(PreviewStart, StreamRows) {
    const ByteList glb = read_fixture("textured_quad.glb");
    ByteList twelve(glb.begin(), glb.begin() + 12);
    const DWORD denied = 0x80070005;
    struct Case {
        const char* name;
        ByteList bytes;
        std::vector<TestStream::Step> steps;
        HRESULT expected;
    } cases[] = {
        {"a failing read", glb, {{65536, static_cast<HRESULT>(denied)}}, static_cast<HRESULT>(denied)},
        {"a read claiming more than 64 KiB", glb, {{65536, S_OK, 65537}}, E_FAIL},
        {"S_FALSE with the last bytes", glb, {{500, S_OK}, {65536, S_FALSE}}, S_OK},
        {"S_OK with no bytes", glb, {{65536, S_OK}}, S_OK},
        {"11 bytes", ByteList(glb.begin(), glb.begin() + 11), {{65536, S_OK}}, E_INVALIDARG},
        {"another letter case", [&] { ByteList b = twelve; b[0] = 'G'; return b; }(), {{65536, S_OK}}, E_INVALIDARG},
        {"a text glTF", kalvix::gltf_test::bytes_of("{\"asset\":{\"version\":\"2.0\"}}"), {{65536, S_OK}}, E_INVALIDARG},
        {"12 bytes with the magic", twelve, {{65536, S_OK}}, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestStream* stream = new TestStream(c.bytes, c.steps);
        IPreviewHandler* handler = previewing(stream, PANE, c.expected);
        EXPECT_EQ(child_of(handler) != nullptr, c.expected == S_OK) << c.name;
        EXPECT_EQ(stream->seeks, 0) << c.name;
        EXPECT_EQ(handler->Release(), 0u) << c.name;
        EXPECT_EQ(stream->Release(), 0u) << c.name;
    }
    EXPECT_TRUE(unloadable_soon());
}

TEST(PreviewStart, AcceptsExactly128MiB) {
    for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
        ByteList bytes(std::size_t{134217728} + extra);
        std::memcpy(bytes.data(), "glTF", 4);
        TestStream* stream = stream_of(std::move(bytes));
        IPreviewHandler* handler = previewing(stream, PANE, extra == 0 ? S_OK : E_FAIL);
        EXPECT_EQ(handler->Release(), 0u);
        stream->Release();
    }
}

// What a host does from inside a call out of DoPreview: the stream read, or the parent window's
// notice of the new child or of the previous preview's child going. DoPreview either gives up, starting nothing, or goes on with what the
// call left; the host always stays up.
TEST(PreviewStart, CallsFromInsideDoPreview) {
    const ByteList glb = read_fixture("textured_quad.glb");
    const HWND other_parent = another_parent();
    ASSERT_NE(other_parent, nullptr);
    enum class After { Nothing, Preview, Gone };
    struct Case {
        const char* name;
        int at_read;  // 0: when the parent hears of the new child; -1: of the previous one going
        std::function<void(IPreviewHandler*, TestStream* other)> call;
        HRESULT expected;
        After after;
        RECT rect = PANE;
        HWND parent = host_window;
        // Moved after DoPreview had taken its render size: the pane's picture, fitted.
        bool moved_after_start = false;
    } cases[] = {
        {"Unload during the second read", 2, [](IPreviewHandler* h, TestStream*) { EXPECT_EQ(h->Unload(), S_OK); },
         E_ABORT, After::Nothing},
        {"Unload and Initialize with another stream", 2,
         [](IPreviewHandler* h, TestStream* other) {
             EXPECT_EQ(h->Unload(), S_OK);
             EXPECT_EQ(initialize(h, other), S_OK);
         },
         E_ABORT, After::Nothing},
        {"the host's last Release", 2, [](IPreviewHandler* h, TestStream*) { EXPECT_EQ(h->Release(), 1u); }, E_ABORT,
         After::Gone},
        {"a DoPreview before any bytes", 1, [](IPreviewHandler* h, TestStream*) { EXPECT_EQ(h->DoPreview(), S_OK); },
         E_ABORT, After::Preview},
        {"a DoPreview halfway", 2,
         [](IPreviewHandler* h, TestStream*) { EXPECT_EQ(h->DoPreview(), E_INVALIDARG) << "the rest is no GLB"; },
         E_ABORT, After::Nothing},
        {"SetRect", 2, [&](IPreviewHandler* h, TestStream*) { EXPECT_EQ(h->SetRect(&other_rect), S_OK); }, S_OK,
         After::Preview, other_rect},
        {"SetWindow", 2,
         [&](IPreviewHandler* h, TestStream*) { EXPECT_EQ(h->SetWindow(other_parent, &other_rect), S_OK); }, S_OK,
         After::Preview, other_rect, other_parent},
        {"Unload as the child is made", 0, [](IPreviewHandler* h, TestStream*) { EXPECT_EQ(h->Unload(), S_OK); },
         E_ABORT, After::Nothing},
        {"the host's last Release as the child is made", 0,
         [](IPreviewHandler* h, TestStream*) { EXPECT_EQ(h->Release(), 1u); }, E_ABORT, After::Gone},
        {"Unload as the previous child goes", -1, [](IPreviewHandler* h, TestStream*) { EXPECT_EQ(h->Unload(), S_OK); },
         E_ABORT, After::Nothing},
        {"SetRect as the child is made", 0,
         [&](IPreviewHandler* h, TestStream*) { EXPECT_EQ(h->SetRect(&other_rect), S_OK); }, S_OK, After::Preview,
         other_rect, host_window, true},
        {"SetWindow as the child is made", 0,
         [&](IPreviewHandler* h, TestStream*) { EXPECT_EQ(h->SetWindow(other_parent, &other_rect), S_OK); }, S_OK,
         After::Preview, other_rect, other_parent, true},
    };
    const Pixels pane = rendered(glb, 300, 200), other_pane = rendered(glb, 200, 100);
    // 300 x 200 in 200 x 100: half size, centred.
    const Pixels pane_in_other = placed(pane, 200, 100, RECT{25, 0, 175, 100});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestStream* stream = new TestStream(glb, {{100, S_OK}});  // eleven reads
        TestStream* other = stream_of(glb);
        IPreviewHandler* handler = new_handler();
        ASSERT_EQ(initialize(handler, stream), S_OK);
        ASSERT_EQ(handler->SetWindow(host_window, &PANE), S_OK);
        bool called = false;
        const auto call = [&] {
            if (called) return;  // once, not again from the call's own reads
            called = true;
            c.call(handler, other);
        };
        if (c.at_read > 0) {
            stream->on_read = [&](int read) {
                if (read == c.at_read) call();
            };
        } else if (c.at_read == 0) {
            on_child_created = call;
        } else {
            ASSERT_EQ(handler->DoPreview(), S_OK);
            on_child_destroyed = call;
        }
        EXPECT_EQ(handler->DoPreview(), c.expected);
        on_child_created = nullptr;
        on_child_destroyed = nullptr;
        EXPECT_TRUE(called);
        if (c.after == After::Gone) {
            EXPECT_TRUE(unloadable_soon()) << "the handler outlived DoPreview";
        } else {
            const HWND child = child_of(handler);
            EXPECT_EQ(child != nullptr, c.after == After::Preview);
            const Pixels& picture = c.rect.right == PANE.right ? pane : other_pane;
            if (child != nullptr) {
                EXPECT_EQ(GetParent(child), c.parent);
                EXPECT_EQ(placement(child), c.rect);
                const Pixels& first = c.moved_after_start ? pane_in_other : picture;
                EXPECT_TRUE(pump_until([&] { return shows(child, first); })) << "the picture never showed";
            }
            // Still of use afterwards.
            TestStream* again = stream_of(glb);
            EXPECT_EQ(handler->Unload(), S_OK);
            EXPECT_EQ(initialize(handler, again), S_OK);
            EXPECT_EQ(handler->DoPreview(), S_OK);
            EXPECT_TRUE(pump_until([&] { return shows(child_of(handler), picture); }));
            EXPECT_EQ(handler->Release(), 0u);
            EXPECT_EQ(again->Release(), 0u);
        }
        EXPECT_TRUE(pump_until([] { return !named_worker_running(); }, 5000)) << "a worker outlived its stop";
        EXPECT_EQ(stream->Release(), 0u) << "a reference to the stream was kept";
        EXPECT_EQ(other->Release(), 0u);
    }
    DestroyWindow(other_parent);
    EXPECT_TRUE(unloadable_soon());
}

// What a host does from inside Unload, as its window hears of the child going: whatever it calls
// there, Unload returns with the handler placed (no window, worker, bytes or stream), and the
// handler stays of use. preview.sh runs this one under Wine's heap check too, where memory freed
// under Unload's feet is filled with a pattern that faults when followed.
TEST(PreviewStop, CallsFromInsideUnload) {
    const ByteList glb = read_fixture("textured_quad.glb");
    const HWND other_parent = another_parent();
    ASSERT_NE(other_parent, nullptr);
    struct Case {
        const char* name;
        std::function<void(IPreviewHandler*)> call;
        bool gone = false;  // the call was the host's last Release
        RECT rect = PANE;
        HWND parent = host_window;
    } cases[] = {
        {"the host's last Release", [](IPreviewHandler* h) { EXPECT_EQ(h->Release(), 1u) << "Unload holds none"; },
         true},
        {"a DoPreview", [](IPreviewHandler* h) { EXPECT_EQ(h->DoPreview(), S_OK); }},
        {"SetWindow", [&](IPreviewHandler* h) { EXPECT_EQ(h->SetWindow(other_parent, &other_rect), S_OK); }, false,
         other_rect, other_parent},
    };
    const Pixels pane = rendered(glb, 300, 200), other_pane = rendered(glb, 200, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestStream* stream = stream_of(glb);
        IPreviewHandler* handler = previewing(stream, PANE);
        bool called = false;
        on_child_destroyed = [&] {
            if (called) return;
            called = true;
            c.call(handler);
        };
        EXPECT_EQ(handler->Unload(), S_OK);
        on_child_destroyed = nullptr;
        EXPECT_TRUE(called);
        EXPECT_EQ(stream->Release(), 0u) << "a reference to the stream was kept";
        EXPECT_TRUE(pump_until([] { return !named_worker_running(); }, 5000)) << "a worker outlived Unload";
        if (c.gone) {
            EXPECT_TRUE(unloadable_soon()) << "the handler outlived Unload";
            continue;
        }
        EXPECT_EQ(child_of(handler), nullptr) << "a window outlived Unload";
        TestStream* again = stream_of(glb);
        EXPECT_EQ(initialize(handler, again), S_OK);
        EXPECT_EQ(handler->DoPreview(), S_OK);
        const HWND child = child_of(handler);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(GetParent(child), c.parent);
        EXPECT_EQ(placement(child), c.rect);
        const Pixels& picture = c.rect.right == PANE.right ? pane : other_pane;
        EXPECT_TRUE(pump_until([&] { return shows(child, picture); })) << "the picture never showed";
        EXPECT_EQ(handler->Release(), 0u);
        EXPECT_EQ(again->Release(), 0u);
    }
    DestroyWindow(other_parent);
    EXPECT_TRUE(unloadable_soon());
}

// A host may drop its last reference on any thread; only the window's own thread can destroy it.
TEST(PreviewStop, LastReleaseOnAnotherThread) {
    const ByteList glb = read_fixture("textured_quad.glb");
    IStream* stream = memory_stream(glb);
    IPreviewHandler* handler = previewing(stream, PANE);
    const HWND child = child_of(handler);
    ASSERT_NE(child, nullptr);
    const Pixels picture = rendered(glb, 300, 200);
    EXPECT_TRUE(pump_until([&] { return shows(child, picture); }));
    ULONG count = 1;
    std::thread([&] { count = handler->Release(); }).join();
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(pump_until([&] { return !IsWindow(child); }, 5000)) << "the picture stayed";
    EXPECT_TRUE(unloadable_soon());
    stream->Release();
}

// ---------------------------------------------------------------- window and pixels

TEST(PreviewWindow, PaintsTheRenderersPicture) {
    const ByteList glb = read_fixture("textured_quad.glb");
    TestStream* stream = stream_of(glb);
    IPreviewHandler* handler = previewing(stream, PANE);
    const HWND child = child_of(handler);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(child, GWL_STYLE), 0x54000000);
    EXPECT_EQ(GetWindowLongPtrW(child, GWL_EXSTYLE), 0);
    EXPECT_EQ(GetParent(child), host_window);
    EXPECT_EQ(placement(child), PANE);
    RECT at;

    // Before the first tick the loading text shows; then the picture, pixel for pixel.
    UpdateWindow(child);
    EXPECT_EQ(window_pixels(child), text_picture(child, LOADING));
    const Pixels expected = rendered(glb, 300, 200);
    EXPECT_TRUE(pump_until([&] { return shows(child, expected); })) << "the picture never showed";

    // Another DoPreview reads nothing more, replaces the window and renders at the new size.
    const int reads = stream->reads;
    const RECT smaller{0, 0, 150, 100};
    ASSERT_EQ(handler->SetRect(&smaller), S_OK);
    ASSERT_EQ(handler->DoPreview(), S_OK);
    EXPECT_EQ(stream->reads, reads);
    const HWND replaced = child_of(handler);
    EXPECT_FALSE(IsWindow(child));
    const Pixels small = rendered(glb, 150, 100);
    EXPECT_TRUE(pump_until([&] { return shows(replaced, small); }));

    // Sizes below 2 become 1; SetRect and SetWindow move the window without rendering again.
    const RECT thin{5, 5, 6, 50}, two{5, 5, 7, 50};
    ASSERT_EQ(handler->SetWindow(host_window, &thin), S_OK);
    GetClientRect(replaced, &at);
    EXPECT_EQ(at.right, 1);
    ASSERT_EQ(handler->SetRect(&two), S_OK);
    GetClientRect(replaced, &at);
    EXPECT_EQ(at.right, 2);
    EXPECT_EQ(at.bottom, 45);

    EXPECT_EQ(handler->Release(), 0u);
    EXPECT_FALSE(IsWindow(replaced));
    stream->Release();
}

TEST(PreviewWindow, ABrokenModelIsUnavailable) {
    for (const ByteList& glb : {kalvix::gltf_test::bytes_of(std::string("glTF\2\0\0\0\x0c\0\0\0", 12)),
                                kalvix::testing::GltfBuilder{}.glb()}) {
        TestStream* stream = stream_of(glb);
        IPreviewHandler* handler = previewing(stream, PANE);
        const HWND child = child_of(handler);
        EXPECT_TRUE(pump_until([&] { return shows(child, text_picture(child, UNAVAILABLE)); }));
        EXPECT_EQ(handler->Release(), 0u);
        stream->Release();
    }
}

TEST(PreviewWindow, ScaledToFitAndCentred) {
    // A 1000 x 40 pane renders at 512 x 64 (clamped), and shows it 320 x 40 at (340, 0).
    const ByteList glb = read_fixture("textured_quad.glb");
    TestStream* stream = stream_of(glb);
    IPreviewHandler* handler = previewing(stream, RECT{0, 0, 1000, 40});
    const HWND child = child_of(handler);
    ASSERT_NE(child, nullptr);
    const Pixels picture = placed(rendered(glb, 512, 64), 1000, 40, RECT{340, 0, 660, 40});
    EXPECT_TRUE(pump_until([&] { return shows(child, picture); })) << "not the 512 x 64 picture, fitted and centred";
    EXPECT_EQ(handler->Release(), 0u);
    stream->Release();
}

TEST(PreviewWindow, ReleaseDuringALargeRenderStopsTheNamedWorker) {
    const ByteList& glb = large_model();
    // How long loading and the whole preview take here, so that Release comes while it draws.
    const std::atomic<bool> never{false};
    auto begin = Clock::now();
    ASSERT_TRUE(load_glb_bytes(glb, never));
    const auto load_time = Clock::now() - begin;
    begin = Clock::now();
    ASSERT_TRUE(render_preview(glb, 512, 512, never));
    const auto full_time = Clock::now() - begin;
    const auto draw_time = full_time - load_time;
    IStream* stream = memory_stream(glb);
    IPreviewHandler* handler = previewing(stream, RECT{0, 0, 1000, 800});  // renders at 512 x 512
    EXPECT_TRUE(pump_until([] { return named_worker_running(); }, 5000)) << "no thread named kalvix-preview";
    std::this_thread::sleep_for(load_time + draw_time / 2);
    ASSERT_TRUE(named_worker_running()) << "the render ended before Release";
    const auto start = Clock::now();
    EXPECT_EQ(handler->Release(), 0u);
    const auto release_time = Clock::now() - start;
    std::printf("6000 stacked triangles at 512 x 512: load %.1f ms, draw %.1f ms; Release halfway through the "
                "drawing returned after %.1f ms\n",
                ms(load_time), ms(draw_time), ms(release_time));
    // Half of the drawing was still to come: the cancel must cut it short.
    EXPECT_LT(release_time * 4, draw_time) << "Release waited for the render";
    EXPECT_TRUE(pump_until([] { return !named_worker_running(); }, 5000)) << "a worker outlived its stop";
    EXPECT_TRUE(unloadable_soon());
    stream->Release();
}

// How long the preview's load of glb takes on its own, uncancelled, here and now.
Clock::duration uncancelled_load(const ByteList& glb) {
    const std::atomic<bool> never{false};
    const auto begin = Clock::now();
    EXPECT_TRUE(load_glb_bytes(glb, never));
    return Clock::now() - begin;
}

struct UnloadTiming {
    Clock::duration unload;
    bool running;  // the worker was still at work when Unload came
    bool let_go;   // the worker outlived Unload, counted, where no cancel check reached it
};

// How long Unload holds the host's thread when it comes `after` the end of DoPreview, with the
// worker loading glb. A worker let go keeps the library in until it has ended on its own; this
// waits for that before it returns.
UnloadTiming unload_after(const ByteList& glb, Clock::duration after) {
    IStream* stream = memory_stream(glb);
    IPreviewHandler* handler = previewing(stream, PANE);
    pump_until([] { return false; }, static_cast<int>(ms(after)));
    const bool running = named_worker_running();
    const auto start = Clock::now();
    EXPECT_EQ(handler->Unload(), S_OK);
    const auto unload_time = Clock::now() - start;
    EXPECT_EQ(child_of(handler), nullptr);
    EXPECT_EQ(handler->Release(), 0u);
    stream->Release();
    const bool let_go = can_unload_now() == S_FALSE;
    EXPECT_TRUE(pump_until([] { return can_unload_now() == S_OK; }, 20000));
    EXPECT_TRUE(pump_until([] { return !named_worker_running(); }, 5000));
    return {unload_time, running, let_go};
}

TEST(PreviewWindow, UnloadDuringALongStretchOfTheLoadReturnsSoon) {
    // Files whose load is mostly one long stretch: about 16 MB of JSON in one node list, about
    // 100 MB of JSON that is one data URI (read by the lexer as one string, then percent- and
    // Base64-decoded), and a 4096 x 4096 PNG of noise, whose decoder has no cancel check: there
    // the worker is let go. Unload comes at moments of the load as timed uncancelled, beforehand.
    const struct {
        const char* name;
        ByteList glb;
        std::vector<double> moments;  // parts of the uncancelled load
        bool let_go;
    } cases[] = {
        {"JSON mostly a node list", kalvix::testing::large_json_glb(std::size_t{16} << 20), {1.0 / 8}, false},
        {"JSON mostly a data URI", kalvix::testing::long_data_uri_glb(std::size_t{100} << 20), {1.0 / 8, 3.0 / 4},
         false},
        {"a 4096 x 4096 PNG of noise", noise_texture_glb(4096), {1.0 / 3}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto load_time = uncancelled_load(c.glb);
        for (const double moment : c.moments) {
            const auto into = std::chrono::duration_cast<Clock::duration>(load_time * moment);
            const UnloadTiming timing = unload_after(c.glb, into);
            std::printf("%.1f MB GLB, %s: load %.1f ms; Unload %.1f ms into it returned after %.1f ms%s\n",
                        static_cast<double>(c.glb.size()) / 1e6, c.name, ms(load_time), ms(into), ms(timing.unload),
                        timing.let_go ? " (worker let go)" : "");
            EXPECT_LT(timing.unload * 4, load_time) << "Unload waited for the load";
            if (c.let_go) {
                EXPECT_TRUE(timing.running) << "the load ended before Unload";
                EXPECT_TRUE(timing.let_go) << "the worker was not let go, or not counted";
            }
        }
    }
}

TEST(PreviewWindow, ASecondDoPreviewStopsTheFirstWorker) {
    IStream* stream = memory_stream(large_model());
    IPreviewHandler* handler = previewing(stream, PANE);
    std::vector<DWORD> first;
    EXPECT_TRUE(pump_until([&] { return !(first = preview_workers()).empty(); }, 5000)) << "no thread named kalvix-preview";
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(handler->DoPreview(), S_OK);
    const auto still_there = [&] {
        const auto now = preview_workers();
        return std::find(now.begin(), now.end(), first[0]) != now.end();
    };
    EXPECT_FALSE(still_there()) << "the first worker outlived the second DoPreview";
    std::vector<DWORD> second;
    EXPECT_TRUE(pump_until([&] { return !(second = preview_workers()).empty(); }, 5000));
    EXPECT_EQ(second.size(), 1u);

    // The host frees the library once told it may: nothing of the handler may be left then (the
    // library stays loaded, pinned on first use, but no host can count on that).
    EXPECT_EQ(handler->Release(), 0u);
    stream->Release();
    EXPECT_TRUE(unloadable_soon());
    ASSERT_TRUE(FreeLibrary(library));
    library = nullptr;
    pump_until([] { return false; }, 500);
    EXPECT_TRUE(preview_workers().empty());
    ASSERT_TRUE(load_library()) << "the library cannot be loaded again";
}

TEST(PreviewWindow, FirstPictureOfAMillionTriangles) {
    // Reported, not asserted: from DoPreview (which reads the stream) to the picture on screen,
    // polled by the window's 100 ms timer, split into DoPreview itself, the worker (its load timed
    // on its own beforehand, the rest drawing) and the wait for the tick and the paint.
    const ByteList glb = big_glb(1000, 500);
    const std::atomic<bool> never{false};
    auto begin = Clock::now();
    ASSERT_TRUE(load_glb_bytes(glb, never));
    const auto load_time = Clock::now() - begin;
    const Pixels expected = rendered(glb, 512, 512);
    IStream* stream = memory_stream(glb);
    const auto start = Clock::now();
    IPreviewHandler* handler = previewing(stream, RECT{0, 0, 512, 512});
    const auto started = Clock::now();
    const HWND child = child_of(handler);
    std::vector<DWORD> workers;
    EXPECT_TRUE(pump_until([&] { return !(workers = preview_workers()).empty(); }, 5000));
    const HANDLE worker = workers.empty() ? nullptr : OpenThread(SYNCHRONIZE, FALSE, workers[0]);
    // Watched at one pixel that the picture changes, then checked whole.
    const Pixels loading = text_picture(child, LOADING);
    std::size_t i = 0;
    while (i + 1 < expected.rgb.size() && expected.rgb[i] == loading.rgb[i]) ++i;
    const int x = static_cast<int>(i % 512), y = static_cast<int>(i / 512);
    const COLORREF wanted = RGB(expected.rgb[i] >> 16, (expected.rgb[i] >> 8) & 0xFF, expected.rgb[i] & 0xFF);
    const HDC dc = GetDC(child);
    Clock::time_point worker_end{};
    EXPECT_TRUE(pump_until([&] {
        if (worker_end == Clock::time_point{} && worker != nullptr && WaitForSingleObject(worker, 0) == WAIT_OBJECT_0) {
            worker_end = Clock::now();
        }
        return GetPixel(dc, x, y) == wanted;
    }, 60000));
    const auto shown = Clock::now();
    if (worker_end == Clock::time_point{}) worker_end = shown;
    ReleaseDC(child, dc);
    if (worker != nullptr) CloseHandle(worker);
    EXPECT_TRUE(shows(child, expected));
    std::printf("1M triangles: first picture %.1f ms after DoPreview began: DoPreview (stream read, window, "
                "worker start) %.1f ms, worker %.1f ms (load %.1f ms on its own, so drawing about %.1f ms), "
                "then the timer tick and paint %.1f ms\n",
                ms(shown - start), ms(started - start), ms(worker_end - started), ms(load_time),
                ms(worker_end - started - load_time), ms(shown - worker_end));
    EXPECT_EQ(handler->Release(), 0u);
    stream->Release();
}

// ---------------------------------------------------------------- reloading the library

// This process's status file under Linux's /proc, through Wine's drive for the Unix root. Wine
// opens files in its server, where /proc/self is the server: the host finds its own process as
// the one whose program (its first argument) is the host's own file. Empty when not found.
std::string own_status_file() {
    wchar_t path[MAX_PATH];
    const std::wstring me(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    if (!me.starts_with(L"Z:") && !me.starts_with(L"z:")) return {};
    std::string unix_path;
    for (const wchar_t c : me.substr(2)) unix_path += c == L'\\' ? '/' : static_cast<char>(c);
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(L"Z:\\proc\\*", &entry);
    if (find == INVALID_HANDLE_VALUE) return {};
    std::string found;
    do {
        const std::wstring name = entry.cFileName;
        if (name.empty() || !std::all_of(name.begin(), name.end(), iswdigit)) continue;
        const std::string folder = "Z:\\proc\\" + std::string(name.begin(), name.end());
        std::ifstream in(folder + "\\cmdline", std::ios::binary);
        std::string program;
        if (std::getline(in, program, '\0') && program == unix_path) found = folder + "\\status";
    } while (found.empty() && FindNextFileW(find, &entry));
    FindClose(find);
    return found;
}

// A "Vm..." field of a status file in KiB (Wine keeps no private-bytes count); 0 when unread.
std::size_t status_kib(const std::string& file, const std::string& field) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(field + ":")) return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return 0;
}

// Bytes in use in all of this process's heaps: what Wine's resident figure hides of blocks that
// were set aside but never touched.
std::size_t heap_bytes() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    std::size_t total = 0;
    for (const HANDLE heap : heaps) {
        if (!HeapLock(heap)) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heap, &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) total += entry.cbData;
        }
        HeapUnlock(heap);
    }
    return total;
}

// Run by preview.sh in a process of its own, so that the library has not been used before: a host
// loads, uses and frees it again and again over a session, and that must not cost memory.
TEST(PreviewReload, FiveHundredReloadsCostNothing) {
    const auto cycles = [](int n) {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(FreeLibrary(library));
            library = nullptr;
            ASSERT_TRUE(load_library());
            IPreviewHandler* handler = new_handler();
            ASSERT_NE(handler, nullptr);
            EXPECT_EQ(handler->Release(), 0u);
            EXPECT_TRUE(unloadable_soon());
        }
    };
    const std::string status = own_status_file();
    cycles(20);  // what the first loads leave in the loader's and the heap's own tables
    const std::size_t rss = status_kib(status, "VmRSS"), heap = heap_bytes() / 1024;
    ASSERT_GT(rss, 0u) << "no memory figures in " << status;
    cycles(500);
    const std::size_t rss_after = status_kib(status, "VmRSS"), heap_after = heap_bytes() / 1024;
    const auto growth = [](std::size_t before, std::size_t after) {
        return static_cast<long long>(after) - static_cast<long long>(before);
    };
    std::printf("500 reloads of the library: resident %zu -> %zu KiB (%+lld KiB), heap blocks in use %zu -> %zu KiB "
                "(%+lld KiB)\n",
                rss, rss_after, growth(rss, rss_after), heap, heap_after, growth(heap, heap_after));
    EXPECT_LT(growth(rss, rss_after), 4096) << "the reloads cost resident memory";
    EXPECT_LT(growth(heap, heap_after), 4096) << "the reloads cost heap memory";
}

// ---------------------------------------------------------------- a quick run of selections

// Sets the process's peak resident figure back to what it holds now (Linux's clear_refs);
// false where that cannot be done.
bool reset_peak_memory(const std::string& status_file) {
    if (!status_file.ends_with("\\status")) return false;
    std::ofstream out(status_file.substr(0, status_file.size() - 6) + "clear_refs");
    out << "5";
    out.flush();
    return out.good();
}

struct StormFigures {
    Clock::duration single;       // one preview on its own, from DoPreview to the worker's end
    long long single_kib = 0;     // its peak resident memory above what the host held before
    long long storm_kib = 0;      // the same for the run of selections
    std::size_t peak_workers = 0; // named workers seen at once during the run
    std::vector<double> unload_ms;
    bool last_waited = false;     // a worker of the run still ran when the last selection came
    std::optional<Clock::duration> last_picture;  // from the last selection's DoPreview to its picture
    bool settled = false;         // the last worker ended and the library may go, soon after
};

// Pumps for a while, noting the most workers seen at once.
void pump_watching(std::size_t& peak, Clock::duration how_long) {
    const auto end = Clock::now() + how_long;
    do {
        pump();
        peak = std::max(peak, preview_workers().size());
        Sleep(1);
    } while (Clock::now() < end);
}

// One uncancelled preview of glb, then `rounds` selections of it as a user holding an arrow key
// makes them: a new handler each time, DoPreview, and Unload 50 to 150 ms later; then a last
// selection of a small model, never unloaded, until it shows its picture.
StormFigures selection_storm(const ByteList& glb, int rounds) {
    StormFigures f;
    const ByteList last = read_fixture("textured_quad.glb");
    const Pixels last_picture = rendered(last, PANE.right - PANE.left, PANE.bottom - PANE.top);
    const std::string status = own_status_file();
    reset_peak_memory(status);
    long long base = static_cast<long long>(status_kib(status, "VmRSS"));
    IStream* stream = memory_stream(glb);
    auto begin = Clock::now();
    IPreviewHandler* handler = previewing(stream, PANE);
    EXPECT_TRUE(pump_until([] { return !named_worker_running(); }, 60000));
    f.single = Clock::now() - begin;
    EXPECT_EQ(handler->Release(), 0u);
    stream->Release();
    f.single_kib = static_cast<long long>(status_kib(status, "VmHWM")) - base;
    EXPECT_TRUE(unloadable_soon());

    reset_peak_memory(status);
    base = static_cast<long long>(status_kib(status, "VmRSS"));
    for (int i = 0; i < rounds; ++i) {
        stream = memory_stream(glb);
        handler = previewing(stream, PANE);
        pump_watching(f.peak_workers, std::chrono::milliseconds(50 + (i * 37) % 101));
        begin = Clock::now();
        EXPECT_EQ(handler->Unload(), S_OK);
        f.unload_ms.push_back(ms(Clock::now() - begin));
        EXPECT_EQ(handler->Release(), 0u);
        stream->Release();
    }
    // The selection the user stops at, left alone: it waits for the worker let go last, which
    // must hand it the turn when it ends. Bounded by that worker's remaining load and its own.
    stream = memory_stream(last);
    f.last_waited = named_worker_running();
    begin = Clock::now();
    handler = previewing(stream, PANE);
    const HWND child = child_of(handler);
    const auto bound = begin + 3 * f.single + std::chrono::seconds(10);
    while (Clock::now() < bound && !f.last_picture) {
        pump_watching(f.peak_workers, std::chrono::milliseconds(10));
        if (shows(child, last_picture)) f.last_picture = Clock::now() - begin;
    }
    EXPECT_EQ(handler->Release(), 0u);
    stream->Release();
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end && !(f.settled = preview_workers().empty() && can_unload_now() == S_OK)) {
        pump_watching(f.peak_workers, std::chrono::milliseconds(10));
    }
    f.storm_kib = static_cast<long long>(status_kib(status, "VmHWM")) - base;
    return f;
}

void print_storm(const char* name, std::size_t bytes, StormFigures f) {
    std::sort(f.unload_ms.begin(), f.unload_ms.end());
    std::printf("%.1f MB GLB, %s: one preview %.0f ms, peak +%lld MiB; %zu selections: at most %zu workers at once, "
                "peak +%lld MiB (%.2f x one preview), Unload median %.1f ms, longest %.1f ms; the last selection's "
                "picture %s%.0f ms%s\n",
                static_cast<double>(bytes) / 1e6, name, ms(f.single), f.single_kib / 1024, f.unload_ms.size(),
                f.peak_workers, f.storm_kib / 1024,
                f.single_kib > 0 ? static_cast<double>(f.storm_kib) / static_cast<double>(f.single_kib) : 0.0,
                f.unload_ms[f.unload_ms.size() / 2], f.unload_ms.back(), f.last_picture ? "after " : "never came, in ",
                ms(f.last_picture.value_or(3 * f.single + std::chrono::seconds(10))),
                f.settled ? "" : "; workers still running");
}

// Run by preview.sh in a process of its own, so that the peak memory is this test's. A worker let
// go inside the image decoder holds the inflated and the decoded image until it ends; however
// quickly the user moves on, only one such decode may run beside the current preview, and the
// selection the user stops at gets its picture once the worker let go before it has ended.
TEST(PreviewStorm, QuickSelectionsKeepOneDecodeAtATime) {
    const ByteList glb = striped_texture_glb(8192);
    const StormFigures f = selection_storm(glb, 20);
    print_storm("an 8192 x 8192 PNG", glb.size(), f);
    ASSERT_GT(f.single_kib, 0) << "no memory figures";
    EXPECT_LE(f.peak_workers, 2u);
    EXPECT_LE(f.storm_kib, 2 * f.single_kib) << "the let-go workers piled up";
    for (const double unload : f.unload_ms) EXPECT_LT(unload * 4, ms(f.single)) << "Unload waited for the load";
    EXPECT_TRUE(f.last_waited) << "no worker of the run was left when the last selection came";
    EXPECT_TRUE(f.last_picture) << "the last selection never got its picture: the turn was not handed on";
    EXPECT_TRUE(f.settled) << "a worker outlived the run by a minute, or the library cannot go";
}

// A GLB of about json_bytes of JSON without its last closing brace: DoPreview takes it, and its
// load fails only once the whole JSON has been read.
ByteList unterminated_json_glb(std::size_t json_bytes) {
    ByteList glb = kalvix::testing::large_json_glb(json_bytes);
    std::uint32_t json_length = 0;
    std::memcpy(&json_length, glb.data() + 12, sizeof json_length);
    std::size_t at = 20 + json_length;
    while (glb[--at] == ' ') {
    }
    EXPECT_EQ(glb[at], '}');
    glb[at] = ' ';
    return glb;
}

// A load that fails ends its turn as one that succeeds does: the selection that came while it
// ran, and waited, still gets its picture.
TEST(PreviewStorm, AFailedLoadHandsTheTurnOn) {
    const ByteList failing = unterminated_json_glb(std::size_t{8} << 20);
    const ByteList good = read_fixture("textured_quad.glb");
    const RECT beside{320, 20, 620, 220};  // as large as PANE, beside it
    const Pixels picture = rendered(good, 300, 200);

    IStream* failing_stream = memory_stream(failing);
    const auto begin = Clock::now();
    IPreviewHandler* first = previewing(failing_stream, PANE);
    // Named, the first worker takes the free turn at once; the second comes while it loads.
    EXPECT_TRUE(pump_until(named_worker_running, 5000));
    IStream* good_stream = memory_stream(good);
    IPreviewHandler* second = previewing(good_stream, beside);
    EXPECT_TRUE(pump_until([] { return preview_workers().size() == 2; }, 5000))
        << "the failing load ended before the next selection came";
    const HWND first_child = child_of(first), second_child = child_of(second);
    EXPECT_TRUE(pump_until([&] { return shows(first_child, text_picture(first_child, UNAVAILABLE)); }, 60000));
    const auto failed = Clock::now() - begin;
    // The small model needs a moment once it has the turn: a few times the failing load is plenty.
    const bool shown =
        pump_until([&] { return shows(second_child, picture); }, static_cast<int>(ms(3 * failed)) + 5000);
    const auto shown_after = Clock::now() - begin;
    std::printf("%.1f MB GLB failing to load: its failure on screen %.0f ms after its DoPreview; the selection made "
                "meanwhile, waiting for the turn, %s at %.0f ms\n",
                static_cast<double>(failing.size()) / 1e6, ms(failed), shown ? "showed its picture" : "had nothing",
                ms(shown_after));
    EXPECT_TRUE(shown) << "the selection waiting for a load that failed never got its picture";
    EXPECT_EQ(second->Release(), 0u);
    EXPECT_EQ(first->Release(), 0u);
    good_stream->Release();
    failing_stream->Release();
    EXPECT_TRUE(unloadable_soon());
    EXPECT_TRUE(pump_until([] { return !named_worker_running(); }, 5000));
}

// ---------------------------------------------------------------- figures (run by bench/preview_wine.sh)

TEST(PreviewFigures, DISABLED_UnloadDuringLongLoads) {
    // About 100 MB of JSON, one long node list or one data URI, and a 4096 x 4096 PNG of noise;
    // Unload at moments through the load after DoPreview returned (the stream read done, the
    // worker begun), as parts of its uncancelled time: how long the host's thread stays in Unload.
    const struct {
        const char* name;
        ByteList glb;
    } cases[] = {
        {"JSON mostly a node list", kalvix::testing::large_json_glb(std::size_t{100} << 20)},
        {"JSON mostly a data URI", kalvix::testing::long_data_uri_glb(std::size_t{100} << 20)},
        {"a 4096 x 4096 PNG of noise", noise_texture_glb(4096)},
    };
    for (const auto& c : cases) {
        const auto load_time = uncancelled_load(c.glb);
        std::printf("%.1f MB GLB, %s: its load alone %.1f ms\n", static_cast<double>(c.glb.size()) / 1e6, c.name,
                    ms(load_time));
        double worst = 0;
        for (const double moment : {0.02, 0.1, 0.3, 0.5, 0.7, 0.8, 0.9, 0.95}) {
            const auto into = std::chrono::duration_cast<Clock::duration>(load_time * moment);
            const UnloadTiming timing = unload_after(c.glb, into);
            worst = std::max(worst, ms(timing.unload));
            std::printf("  Unload %.0f ms into the load (%.0f%%): returned after %.1f ms%s\n", ms(into), 100 * moment,
                        ms(timing.unload), timing.let_go ? " (worker let go)" : "");
        }
        std::printf("  worst %.1f ms\n", worst);
    }
}

TEST(PreviewFigures, DISABLED_SelectionStorms) {
    // Twenty quick selections of GLB files with large textures: the most workers at once, the peak
    // memory against one preview alone, and how long Unload holds the host's thread. A JPEG file
    // of the figures script's making is taken too, when named.
    std::vector<std::pair<std::string, ByteList>> cases;
    cases.emplace_back("an 8192 x 8192 PNG", striped_texture_glb(8192));
    cases.emplace_back("a 4096 x 4096 PNG of noise", noise_texture_glb(4096));
    if (const char* jpeg = std::getenv("KALVIX_FIGURES_JPEG")) {
        std::ifstream in(jpeg, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!bytes.empty()) cases.emplace_back(std::string("the JPEG ") + jpeg, textured_square_glb(bytes, "image/jpeg"));
    }
    if (!reset_peak_memory(own_status_file())) std::printf("(the peak figure cannot be reset: each case includes the ones before)\n");
    for (const auto& [name, glb] : cases) print_storm(name.c_str(), glb.size(), selection_storm(glb, 20));
}

LRESULT CALLBACK host_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PARENTNOTIFY && LOWORD(wparam) == WM_CREATE && on_child_created) on_child_created();
    if (message == WM_PARENTNOTIFY && LOWORD(wparam) == WM_DESTROY && on_child_destroyed) on_child_destroyed();
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (!load_library()) {
        std::fprintf(stderr, "cannot load %ls\n", beside_me(PREVIEW_LIBRARY_NAME).c_str());
        return 1;
    }

    WNDCLASSW host_class{};
    host_class.lpfnWndProc = host_proc;
    host_class.hInstance = GetModuleHandleW(nullptr);
    host_class.lpszClassName = L"KalvixPreviewTestHost";
    RegisterClassW(&host_class);
    host_window = CreateWindowExW(0, L"KalvixPreviewTestHost", L"preview host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                  0, 0, 1100, 900, nullptr, nullptr, host_class.hInstance, nullptr);
    ShowWindow(host_window, SW_SHOW);
    UpdateWindow(host_window);
    pump();
    const int result = RUN_ALL_TESTS();
    DestroyWindow(host_window);
    CoUninitialize();
    return result;
}
