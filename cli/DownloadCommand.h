#pragma once
// kqdownsys-cli download: one download per port, each on a thread of its own with its own event
// loop, port and download engine, all at once; the first Ctrl-C or SIGTERM stops them all as
// the Stop command does, a second one exits at once.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliEnvironment.h"
#include "cli/CliOptions.h"
#include "cli/JobPreparation.h"
#include "cli/PortNames.h"
#include "platform/JobRecord.h"

namespace kq::cli {

// Runs the download command; returns the exit code.
int RunDownloadCommand(const CliOptions& options, const CliEnvironment& env);

// Where a port's job record goes for --record FILE: FILE itself for a single port; with several,
// FILE with ".<port>" put before its extension (job.json -> job.COM3.json, job.ttyUSB0.json).
std::filesystem::path RecordPathFor(const std::filesystem::path& recordFile, const PortChoice& port,
                                    bool severalPorts);

// The record's facts that do not come from the download: the tool, this machine, and the system
// file (its size and SHA-256 when it can be read).
JobRecord RecordBase(const std::string& filePath, const Preparation& prep);

// The record of a download refused before its parameters were settled: no engine ran.
JobRecord RefusedRecord(const JobRecord& base, const Preparation& prep, const PortChoice& port,
                        const std::string& at);

// A log entry with the port's prefix before each of its lines (the entry itself for "").
std::string PrefixedEntry(const std::string& prefix, const std::string& entry);

}  // namespace kq::cli
