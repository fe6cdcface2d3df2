// Small services that many parts of the driver share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "platform/event_log.h"
#include "platform/files.h"
#include "platform/library.h"

namespace zyl {

namespace Utility {

enum FileFlags : uint32_t { kFileWrite = 1, kFileRead = 2, kFileAppend = 4, kFileRandomAccess = 8 };

// Without kFileWrite the file must exist; with it the file is made anew, unless kFileAppend is given too.
platform::File OpenFile(const std::string& name, uint32_t flags, bool inSystemFolder = false);

// The process's folder for dumps and statistics. It ends in a separator, and is the root of drive C until one is set.
std::string GetLogPath();
void SetLogPath(std::string_view folder);
void SetLogPathToTempFolder();

// The full path; empty on failure.
std::string GetProcessImageName();

// The value before the increment.
inline uint32_t AtomicIncrement(std::atomic<uint32_t>& value) { return value.fetch_add(1); }

// `directory` is joined as it stands; without one, only the system folder is searched.
std::unique_ptr<platform::Library> LoadDynamicLibrary(const std::string& name, const std::string& directory = {});

}  // namespace Utility

namespace VistaUtils {

inline constexpr uint32_t kUnknownSourceId = 10;

uint32_t GetSourceIdFromDisplayName(const std::string& displayName);

}  // namespace VistaUtils

void ReportEventLogEntry(platform::EventLog& log, platform::EventSeverity severity, std::span<const std::byte> data);

enum DebugPrintMask : uint32_t { kPrintToDebugger = 1, kPrintToFile = 2 };

void SetDebugPrintMask(uint32_t mask);
[[gnu::format(printf, 1, 2)]] void AFSDebugPrint(const char* format, ...);
[[gnu::format(printf, 2, 3)]] void FilePrint(std::FILE* file, const char* format, ...);

}  // namespace zyl
