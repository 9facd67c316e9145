// Paths to and from the text of Qt file names. Through UTF-16, which every platform's paths take
// without loss (a QString's 8-bit forms would pass through a code page on Windows).
#pragma once

#include <QString>
#include <filesystem>

namespace savelink {

inline std::filesystem::path PathOf(const QString& file) {
    return std::filesystem::path(file.toStdU16String());
}

inline QString PathText(const std::filesystem::path& file) {
    return QString::fromStdU16String(file.u16string());
}

}  // namespace savelink
