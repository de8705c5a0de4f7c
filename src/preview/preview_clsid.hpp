#pragma once
// The class identifier of the preview handler: served by kalvix-preview.dll, registered by the
// installer. Kept free of Windows headers and of the preview library, so that portable code, the
// installer and tests can use it.
#include <cstddef>
#include <cstdint>

namespace kalvix {

// Laid out as the platform's GUID: Data1 to Data4, so it can be compared byte for byte.
struct ClassId {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

inline constexpr ClassId PREVIEW_HANDLER_CLSID{
    0x10AE1E7C, 0x1C90, 0x4CAB, {0x82, 0x8E, 0x39, 0x07, 0xCC, 0xD2, 0x2E, 0x97}};

namespace preview_names {

// An ASCII text in a wider character type, made at compile time from its one spelling.
template <typename Char, std::size_t N>
struct Widened {
    Char text[N]{};
    constexpr explicit Widened(const char (&ascii)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = static_cast<Char>(ascii[i]);
    }
};

inline constexpr char CLSID_TEXT[] = "{10AE1E7C-1C90-4CAB-828E-3907CCD22E97}";
inline constexpr char LIBRARY_NAME[] = "kalvix-preview.dll";
inline constexpr Widened<wchar_t, sizeof CLSID_TEXT> CLSID_WTEXT{CLSID_TEXT};
inline constexpr Widened<wchar_t, sizeof LIBRARY_NAME> LIBRARY_WNAME{LIBRARY_NAME};
inline constexpr Widened<char16_t, sizeof LIBRARY_NAME> LIBRARY_U16NAME{LIBRARY_NAME};

}  // namespace preview_names

// The same identifier in the registry's text form.
inline constexpr const char* PREVIEW_HANDLER_CLSID_TEXT = preview_names::CLSID_TEXT;
inline constexpr const wchar_t* PREVIEW_HANDLER_CLSID_WTEXT = preview_names::CLSID_WTEXT.text;

// The library's file name, beside the programs.
inline constexpr const wchar_t* PREVIEW_LIBRARY_NAME = preview_names::LIBRARY_WNAME.text;
inline constexpr const char16_t* PREVIEW_LIBRARY_NAME_U16 = preview_names::LIBRARY_U16NAME.text;

}  // namespace kalvix
