#pragma once
// The class identifier of the preview handler: served by kalvix-preview.dll, registered by the
// installer. Kept free of Windows headers so that portable code and tests can use it.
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

// The same identifier in the registry's text form.
inline constexpr const char* PREVIEW_HANDLER_CLSID_TEXT = "{10AE1E7C-1C90-4CAB-828E-3907CCD22E97}";
inline constexpr const wchar_t* PREVIEW_HANDLER_CLSID_WTEXT = L"{10AE1E7C-1C90-4CAB-828E-3907CCD22E97}";

// The library's file name, beside the programs.
inline constexpr const wchar_t* PREVIEW_LIBRARY_NAME = L"kalvix-preview.dll";

}  // namespace kalvix
