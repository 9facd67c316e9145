// Shift-JIS through the C library's iconv.
#include <iconv.h>

#include <string_view>

#include "vmufs/shift_jis.h"

namespace vmufs {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

class Converter {
public:
    Converter() : cd_(iconv_open("UTF-8", "CP932")) {}
    ~Converter() {
        if (valid()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

}  // namespace

std::string ShiftJisToUtf8(std::span<const std::uint8_t> bytes) {
    // Opened once per thread: opening a converter costs more than a field's conversion.
    thread_local const Converter converter;
    // Each Shift-JIS byte becomes at most three bytes of UTF-8.
    std::string text(3 * bytes.size(), '\0');
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
    std::size_t inLeft = bytes.size();
    char* out = text.data();
    std::size_t outLeft = text.size();
    while (inLeft > 0) {
        if (converter.valid() &&
            iconv(converter.get(), &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1)) {
            break;
        }
        // Not Shift-JIS, or a character cut off at the end of the field: one byte is replaced.
        const std::string_view replacement = kReplacement;
        text.replace(static_cast<std::size_t>(out - text.data()), replacement.size(), replacement);
        out += replacement.size();
        outLeft -= replacement.size();
        ++in;
        --inLeft;
        if (converter.valid()) iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
    return text;
}

}  // namespace vmufs
