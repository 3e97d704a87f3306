/*
 * Keeps the texts read from the language file in three maps, one per section, and fills them.
 * ReadFrmMainTexts, ReadComFrmTexts and ReadCliTexts pull each key through
 * Settings::GetLanguageText; the first two return their leading table rows as window captions and
 * keep the other texts by key. Main, Dialog and Cli look a key up and throw std::out_of_range for
 * one never kept, so a section's Read function must run before its lookups, SettingsNotSavedLine
 * included.
 */
#include "config/MessageTexts.h"

#include <stdexcept>

#include "config/Settings.h"

namespace kq {

namespace {

const std::string& Lookup(const std::map<std::string, std::string, std::less<>>& texts,
                          std::string_view section, std::string_view key) {
    // The std::less<> comparator lets find search with the string_view itself, without building a
    // std::string; section is used only to name the section in the exception message.
    const auto found = texts.find(key);
    if (found == texts.end()) {
        throw std::out_of_range("no text kept for [" + std::string(section) + "] " +
                                std::string(key));
    }
    return found->second;
}

}  // namespace

const std::string& MessageTexts::Main(std::string_view key) const {
    return Lookup(main_, kFrmMainSection, key);
}

const std::string& MessageTexts::Dialog(std::string_view key) const {
    return Lookup(dialog_, kComFrmSection, key);
}

const std::string& MessageTexts::Cli(std::string_view key) const {
    return Lookup(cli_, kCliSection, key);
}

void MessageTexts::SetMain(std::string_view key, std::string text) {
    // insert_or_assign means reading a section again replaces a text already kept under that key
    // rather than keeping the first one.
    main_.insert_or_assign(std::string(key), std::move(text));
}

void MessageTexts::SetDialog(std::string_view key, std::string text) {
    dialog_.insert_or_assign(std::string(key), std::move(text));
}

void MessageTexts::SetCli(std::string_view key, std::string text) {
    cli_.insert_or_assign(std::string(key), std::move(text));
}

FrmMainCaptions ReadFrmMainTexts(const Settings& settings, MessageTexts& texts) {
    std::array<std::string, kFrmMainCaptionCount> captions;
    for (std::size_t row = 0; row < kFrmMainKeys.size(); ++row) {
        std::string text = settings.GetLanguageText(kFrmMainSection, kFrmMainKeys[row]);
        // Rows below kFrmMainCaptionCount are captions, returned rather than kept; each later row
        // is kept under its own key, so Main can find it.
        if (row < kFrmMainCaptionCount) {
            captions[row] = std::move(text);
        } else {
            texts.SetMain(kFrmMainKeys[row], std::move(text));
        }
    }
    for (const auto key : kFrmMainExtraKeys) {
        texts.SetMain(key, settings.GetLanguageText(kFrmMainSection, key));
    }
    return {captions[0], captions[1], captions[2], captions[3]};
}

ComFrmCaptions ReadComFrmTexts(const Settings& settings, MessageTexts& texts) {
    std::array<std::string, kComFrmCaptionCount> c;
    for (std::size_t row = 0; row < kComFrmKeys.size(); ++row) {
        std::string text = settings.GetLanguageText(kComFrmSection, kComFrmKeys[row]);
        if (row < kComFrmCaptionCount) {
            c[row] = std::move(text);
        } else {
            texts.SetDialog(kComFrmKeys[row], std::move(text));
        }
    }
    for (const auto key : kComFrmExtraKeys) {
        texts.SetDialog(key, settings.GetLanguageText(kComFrmSection, key));
    }
    // c[10] to c[14] fill the five Hex captions, so c[15] and c[16] become CancelButton and
    // OKButton, in table order.
    return {c[0],
            c[1],
            c[2],
            c[3],
            c[4],
            c[5],
            c[6],
            c[7],
            c[8],
            c[9],
            {c[10], c[11], c[12], c[13], c[14]},
            c[15],
            c[16]};
}

std::string SettingsNotSavedLine(const MessageTexts& texts, SettingsWriteProblem problem) {
    // BlankArgument and WriteFailed keep this general reason; ReadOnly, for example, gives the
    // SettingsNotSaved text, then the SettingsReadOnly text, then CR LF.
    std::string_view reason = "SettingsWriteFailed";
    switch (problem) {
        case SettingsWriteProblem::ReadOnly:
            reason = "SettingsReadOnly";
            break;
        case SettingsWriteProblem::Utf16File:
            reason = "SettingsUtf16";
            break;
        case SettingsWriteProblem::NotStorable:
            reason = "SettingsNotStorable";
            break;
        case SettingsWriteProblem::BlankArgument:
        case SettingsWriteProblem::WriteFailed:
            break;
    }
    return texts.Main("SettingsNotSaved") + texts.Main(reason) + kCrLf;
}

void ReadCliTexts(const Settings& settings, MessageTexts& texts) {
    // Each key is kept even when the file lacks it, because GetLanguageText then yields "1".
    for (const auto key : kCliKeys) {
        texts.SetCli(key, settings.GetLanguageText(kCliSection, key));
    }
}

}  // namespace kq
