// The INI reader, its index and the settings file's edits on any text.
#include <map>
#include <utility>

#include "config/IniFile.h"
#include "config/Settings.h"
#include "fuzz/oracles/Oracles.h"

namespace kqfuzz {

namespace {

using kq::SettingsWriteProblem;

// Every entry a read finds: (section, key) under folded names -> value.
using Entries = std::map<std::pair<std::string, std::string>, std::string>;

Entries Flatten(const kq::IniIndex& index) {
    Entries entries;
    for (const auto& [section, keys] : index.entries()) {
        for (const auto& [key, value] : keys) {
            entries.emplace(std::make_pair(section, key), value);
        }
    }
    return entries;
}

// Bytes as a message can show them: printable ASCII as it is, the rest as \xNN.
std::string Show(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string shown = "\"";
    for (const char c : bytes.substr(0, 120)) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\') {
            shown += c;
        } else {
            shown += "\\x";
            shown += digits[u >> 4];
            shown += digits[u & 15];
        }
    }
    return shown + (bytes.size() > 120 ? "\"..." : "\"");
}

std::string Name(std::string_view section, std::string_view key) {
    return "[" + Show(section) + "] " + Show(key);
}

bool IsBlank(std::string_view s) {
    return s.find_first_not_of(" \t") == std::string_view::npos;
}

bool HoldsNulOrLineBreak(std::string_view s) {
    return s.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

// A key the reader would not take for a key of its own: it splits a line at the first '=', and
// takes a line starting with ';' for a comment and with '[' for a header.
bool KeyALineCannotCarry(std::string_view key) {
    const std::size_t first = key.find_first_not_of(" \t");
    return key.find('=') != std::string_view::npos ||
           (first != std::string_view::npos && (key[first] == ';' || key[first] == '['));
}

// The index answers as the reader does, for the key asked and for the first entries of the file
// (each reader call splits the whole text again, so not for all of a large one).
Finding CheckReads(std::string_view text, std::string_view section, std::string_view key) {
    const kq::IniIndex index(text);
    if (index.Find(section, key) != kq::IniReadValue(text, section, key)) {
        return "the index and the reader differ on " + Name(section, key) + " in " + Show(text);
    }
    int checked = 0;
    for (const auto& [entry, value] : Flatten(index)) {
        if (++checked > 32) {
            break;
        }
        if (kq::IniReadValue(text, entry.first, entry.second) != value) {
            return "the reader does not find " + Name(entry.first, entry.second) + " = " +
                   Show(value) + " of the index in " + Show(text);
        }
    }
    return std::nullopt;
}

std::string_view ProblemName(std::optional<SettingsWriteProblem> problem) {
    if (!problem) {
        return "accepted";
    }
    switch (*problem) {
        case SettingsWriteProblem::BlankArgument:
            return "blank argument";
        case SettingsWriteProblem::NotStorable:
            return "not storable";
        case SettingsWriteProblem::Utf16File:
            return "UTF-16 file";
        case SettingsWriteProblem::ReadOnly:
            return "read-only";
        case SettingsWriteProblem::WriteFailed:
            return "write failed";
    }
    return "?";
}

}  // namespace

Finding CheckIniInput(std::string_view input) {
    InputFields fields(input);
    const unsigned char flags = fields.Byte();
    const std::string_view section = fields.Field();
    const std::string_view key = fields.Field();
    const std::string_view value = fields.Field();
    const std::string_view text = fields.Rest();
    const bool fileExists = (flags & 1) == 0;
    const std::string_view language = (flags & 2) != 0 ? "english" : "chinese";

    // Reading never fails and the index agrees with the reader.
    if (Finding finding = CheckReads(text, section, key)) {
        return finding;
    }

    const std::optional<std::string> current =
        fileExists ? std::optional<std::string>(text) : std::nullopt;
    const kq::SettingsEdit edit = kq::EditSettingsText(current, section, key, value, language);
    const auto wrongOutcome = [&](std::string_view expected) {
        return "writing " + Name(section, key) + " = " + Show(value) + " gave " +
               std::string(ProblemName(edit.problem)) + ", not " + std::string(expected) + ", in " +
               (fileExists ? Show(text) : "no file");
    };

    // The refusals, each for its own reason and nothing else.
    if (IsBlank(section) || IsBlank(key) || IsBlank(value)) {
        return edit.problem == SettingsWriteProblem::BlankArgument
                   ? std::nullopt
                   : Finding(wrongOutcome("blank argument"));
    }
    if (HoldsNulOrLineBreak(section) || HoldsNulOrLineBreak(key) || HoldsNulOrLineBreak(value)) {
        return edit.problem == SettingsWriteProblem::NotStorable
                   ? std::nullopt
                   : Finding(wrongOutcome("not storable"));
    }
    if (current && kq::LooksLikeUtf16(*current)) {
        return edit.problem == SettingsWriteProblem::Utf16File ? std::nullopt
                                                               : Finding(wrongOutcome("UTF-16"));
    }
    if (edit.problem) {
        if (edit.problem == SettingsWriteProblem::NotStorable && KeyALineCannotCarry(key)) {
            return std::nullopt;
        }
        return wrongOutcome("accepted");
    }

    // Accepted: the value reads back as written, through the reader and through the index.
    const std::string written = "writing " + Name(section, key) + " = " + Show(value);
    if (kq::IniReadValue(edit.text, section, key) != value) {
        return written + " reads back as something else from " + Show(edit.text);
    }
    if (kq::ReadIniValue(kq::IniIndex(edit.text), section, key) != value) {
        return written + " reads back as something else through the tool's read from " +
               Show(edit.text);
    }
    if (Finding finding = CheckReads(edit.text, section, key)) {
        return finding;
    }

    // Every other entry reads as before. A new file starts with the running language.
    const std::string before =
        current ? *current : kq::IniWriteValue("", "Language", "Language", language);
    const std::pair<std::string, std::string> writtenName(kq::FoldIniName(section),
                                                          kq::FoldIniName(key));
    Entries old = Flatten(kq::IniIndex(before));
    Entries now = Flatten(kq::IniIndex(edit.text));
    old.erase(writtenName);
    now.erase(writtenName);
    if (old != now) {
        return written + " changed other entries: " + Show(before) + " became " + Show(edit.text);
    }
    if (!current &&
        writtenName != std::make_pair(std::string("language"), std::string("language")) &&
        kq::IniReadValue(edit.text, "Language", "Language") != language) {
        return written + " into no file does not record the language: " + Show(edit.text);
    }

    // Writing the same value again changes nothing, so the file is not rewritten.
    const kq::SettingsEdit again = kq::EditSettingsText(edit.text, section, key, value, language);
    if (again.problem || again.text != edit.text) {
        return written + " a second time changed " + Show(edit.text) + " to " + Show(again.text);
    }
    return std::nullopt;
}

}  // namespace kqfuzz
