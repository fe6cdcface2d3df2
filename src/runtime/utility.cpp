/*
 * Collects helpers for opening files and libraries, looking up display sources, writing event log
 * entries and printing debug text. AFSDebugPrint builds one line in a fixed buffer and sends it to
 * the outputs chosen by an atomic mask. The mask starts at 0, so nothing is printed until
 * SetDebugPrintMask is called.
 */
#include "runtime/utility.h"

#include <array>
#include <cstdarg>

#include "platform/clock.h"
#include "platform/graphics_kernel.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "runtime/check.h"
#include "runtime/text.h"

namespace zyl {
namespace {

std::atomic<uint32_t> g_debugPrintMask = 0;

}  // namespace

platform::File Utility::OpenFile(const std::string& name, uint32_t flags, bool inSystemFolder) {
  // The parts are joined without a separator, so the folder has to end in one.
  const std::string path = inSystemFolder ? platform::SystemFolder() + name : name;
  const bool append = flags & kFileAppend;
  platform::File file;
  if (!(flags & kFileWrite)) {
    file = platform::OpenFile(path, "rb");
  } else {
    // Not the C library's append mode, which would also force every later write to the end.
    if (append) file = platform::OpenFile(path, "r+b");
    // The r+b mode fails on a file that does not exist, and a+b then creates it. Without append,
    // an existing file is emptied: w+b if reading was asked for as well, wb if not.
    if (!file) file = platform::OpenFile(path, append ? "a+b" : flags & kFileRead ? "w+b" : "wb");
  }
  // The r+b mode starts at the beginning, so the first write would otherwise overwrite old
  // content.
  if (file && append) std::fseek(file.get(), 0, SEEK_END);
  return file;
}

std::string Utility::GetProcessImageName() { return platform::ProcessImagePath(); }

std::unique_ptr<platform::Library> Utility::LoadDynamicLibrary(const std::string& name, const std::string& directory) {
  constexpr size_t kPathCapacity = 256;
  if (directory.empty()) return platform::Library::OpenSystem(name);
  const std::string path = directory + name;
  // A joined path of 255 characters is opened; one of 256 gives null, as a failed load does.
  return path.size() < kPathCapacity ? platform::Library::Open(path) : nullptr;
}

uint32_t VistaUtils::GetSourceIdFromDisplayName(const std::string& displayName) {
  const std::optional<platform::DisplaySource> source = platform::QueryDisplaySource(displayName);
  if (!source) return kUnknownSourceId;
  // A failed close is reported but does not spoil the lookup, so the id is still returned.
  ZYL_CHECK(source->adapterClosed, "Closing the Adapter failed");
  return source->id;
}

void ReportEventLogEntry(platform::EventLog& log, platform::EventSeverity severity, std::span<const std::byte> data) {
  using platform::EventSeverity;
  constexpr uint16_t kCategory = 1;
  constexpr uint32_t kEventId = 1440;
  switch (severity) {
    case EventSeverity::Warning: return log.Report(severity, kCategory, kEventId, "ZylWarning", data);
    case EventSeverity::Information: return log.Report(severity, kCategory, kEventId, "ZylInfo", data);
    // Severities other than the two above are all logged as errors.
    default: return log.Report(EventSeverity::Error, kCategory, kEventId, "ZylError", data);
  }
}

void SetDebugPrintMask(uint32_t mask) { g_debugPrintMask = mask; }

void AFSDebugPrint(const char* format, ...) {
  // Read once, so that a change made meanwhile by another thread does not affect this line
  // halfway.
  const uint32_t mask = g_debugPrintMask;
  if (mask == 0) return;

  const uint32_t thread = platform::CurrentThreadId();
  const uint32_t process = platform::CurrentProcessId();
  std::array<char, 2048> line;
  // A tick count of 12345 prints as 12.345s, and thread 26 as 001a.
  const std::string_view prefix = FormatText(line, "<<[TIME] %.3fs [THREAD] %04x [PID] %04x>>    ",
                                             static_cast<double>(platform::TickCount()) / 1000, thread, process);
  va_list arguments;
  va_start(arguments, format);
  // The message starts on the prefix's terminator, which joins the two into one string. Together
  // they are cut to 2047 characters.
  FormatTextV(std::span(line).subspan(prefix.size()), format, arguments);
  va_end(arguments);

  if (mask & kPrintToDebugger) platform::WriteToDebugger(line.data());
  if (mask & kPrintToFile) {
    // Each thread of each process gets its own file: thread 0x1a of process 0x2b4 writes to
    // AFSDebugPrintT001aP02b4.txt. If the file cannot be opened, the line is left out of it
    // without a report.
    const std::string name = FormatTextUnbounded("AFSDebugPrintT%04xP%04x.txt", thread, process);
    if (auto file = platform::OpenFile(platform::TemporaryFolder() + name, "a+"))
      FilePrint(file.get(), "%s", line.data());
  }
}

// The file must not be null, since it goes straight to vfprintf.
void FilePrint(std::FILE* file, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(file, format, arguments);
  va_end(arguments);
}

}  // namespace zyl
