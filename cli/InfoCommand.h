#pragma once
// kqdownsys-cli info FILE: what the tool reads from a system file before a download, and what a
// download of it would send.

#include <ostream>
#include <string>

#include "cli/JobPreparation.h"

namespace kq {
class MessageTexts;
class Settings;
}  // namespace kq

namespace kq::cli {

// Writes the facts to out, as text in the operator's language or as JSON; a file that cannot be
// read is told on err. Returns the exit code: 0, or 3 for a file that cannot be read.
int RunInfoCommand(const std::string& filePath, const ParameterOptions& options,
                   const Settings& settings, const MessageTexts& texts, bool json,
                   std::ostream& out, std::ostream& err);

}  // namespace kq::cli
