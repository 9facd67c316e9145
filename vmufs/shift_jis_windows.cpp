// Shift-JIS through the system's code page 932: each character to UTF-16 with
// MultiByteToWideChar, refusing what is not Shift-JIS (a byte of that is replaced, as elsewhere,
// not mapped to the code page's default character), then to UTF-8 with WideCharToMultiByte.
#include <windows.h>

#include "vmufs/shift_jis.h"

namespace vmufs {

namespace {

constexpr UINT kShiftJis = 932;

// The character of `length` bytes at `in` as UTF-16; none when it is not Shift-JIS.
std::wstring Character(const char* in, int length) {
    wchar_t wide[2];
    const int count = MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, in, length, wide, 2);
    return std::wstring(wide, count > 0 ? static_cast<std::size_t>(count) : 0u);
}

}  // namespace

std::string ShiftJisToUtf8(std::span<const std::uint8_t> bytes) {
    std::wstring wide;
    const auto* in = reinterpret_cast<const char*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size();) {
        const int length = IsDBCSLeadByteEx(kShiftJis, bytes[at]) ? 2 : 1;
        const std::wstring character = at + static_cast<std::size_t>(length) <= bytes.size()
                                           ? Character(in + at, length)
                                           : std::wstring();
        if (character.empty()) {
            // Not Shift-JIS, or a character cut off at the end of the field: one byte is replaced.
            wide += L'\xFFFD';
            ++at;
        } else {
            wide += character;
            at += static_cast<std::size_t>(length);
        }
    }
    const int wideLength = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, text.data(), length, nullptr, nullptr);
    return text;
}

}  // namespace vmufs
