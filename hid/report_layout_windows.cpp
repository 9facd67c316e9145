// On Windows the layout comes from the interface's preparsed data: HidP_GetCaps gives the longest
// input and output reports with their identifier byte, and the button and value capabilities
// tell whether any report carries an identifier.
#include <windows.h>
// After windows.h:
// mingw-w64's HID headers declare C functions without saying so.
extern "C" {
#include <hidsdi.h>
}

#include <vector>

#include "hid/hid_device.h"

namespace hid {

namespace {

std::wstring Wide(const std::string& utf8) {
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

template <typename Caps, typename Get>
bool AnyNumbered(USHORT count, Get get) {
    std::vector<Caps> caps(count);
    if (count == 0 || get(caps.data(), &count) != HIDP_STATUS_SUCCESS) return false;
    for (USHORT i = 0; i < count; ++i) {
        if (caps[i].ReportID != 0) return true;
    }
    return false;
}

bool Numbered(PHIDP_PREPARSED_DATA data, const HIDP_CAPS& caps) {
    const struct {
        HIDP_REPORT_TYPE type;
        USHORT buttons;
        USHORT values;
    } kinds[] = {
        {HidP_Input, caps.NumberInputButtonCaps, caps.NumberInputValueCaps},
        {HidP_Output, caps.NumberOutputButtonCaps, caps.NumberOutputValueCaps},
        {HidP_Feature, caps.NumberFeatureButtonCaps, caps.NumberFeatureValueCaps},
    };
    for (const auto& kind : kinds) {
        if (AnyNumbered<HIDP_BUTTON_CAPS>(kind.buttons,
                                          [&](HIDP_BUTTON_CAPS* list, USHORT* n) {
                                              return HidP_GetButtonCaps(kind.type, list, n, data);
                                          }) ||
            AnyNumbered<HIDP_VALUE_CAPS>(kind.values, [&](HIDP_VALUE_CAPS* list, USHORT* n) {
                return HidP_GetValueCaps(kind.type, list, n, data);
            })) {
            return true;
        }
    }
    return false;
}

// A report length as the system gives it, identifier byte included (0: no such reports).
std::size_t WithoutIdentifier(USHORT length) {
    return length > 0 ? length - 1u : 0u;
}

}  // namespace

ReportLayout ReadReportLayout(const std::string& path) {
    // No access asked for: the capabilities can be read while another program has it open.
    const HANDLE file = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    ReportLayout layout;
    PHIDP_PREPARSED_DATA data = nullptr;
    if (HidD_GetPreparsedData(file, &data)) {
        HIDP_CAPS caps{};
        if (HidP_GetCaps(data, &caps) == HIDP_STATUS_SUCCESS) {
            layout.numbered = Numbered(data, caps);
            layout.inputBytes = WithoutIdentifier(caps.InputReportByteLength);
            layout.outputBytes = WithoutIdentifier(caps.OutputReportByteLength);
        }
        HidD_FreePreparsedData(data);
    }
    CloseHandle(file);
    return layout;
}

}  // namespace hid
