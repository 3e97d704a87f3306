#pragma once
// A language file whose every text is its own key, so that whoever reads the log or a message
// sees which text went where. Used by the tests and by the protocol fuzz target.

#include <string>

#include "config/LanguageKeys.h"

namespace kqtest {

// Every key of both sections with its own name as its text.
inline std::string KeyNamedLanguage() {
    std::string text = "[FRMMAIN]\r\n";
    for (const auto key : kq::kFrmMainKeys) {
        text += std::string(key) + "=" + std::string(key) + "\r\n";
    }
    for (const auto key : kq::kFrmMainExtraKeys) {
        text += std::string(key) + "=" + std::string(key) + "\r\n";
    }
    text += "[COMFRM]\r\n";
    for (const auto key : kq::kComFrmKeys) {
        text += std::string(key) + "=" + std::string(key) + "\r\n";
    }
    for (const auto key : kq::kComFrmExtraKeys) {
        text += std::string(key) + "=" + std::string(key) + "\r\n";
    }
    return text;
}

}  // namespace kqtest
