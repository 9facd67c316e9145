// The card core's words (UTF-8) as the window's text.
#pragma once

#include <QString>
#include <cstddef>
#include <string>

#include "card/card_words.h"

namespace savelink {

inline QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// "1 save", "3 saves": the core's count in words.
inline QString Counted(std::size_t count, const char* one, const char* many) {
    return Text(card::Counted(count, one, many));
}

}  // namespace savelink
