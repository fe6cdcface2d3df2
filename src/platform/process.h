// Facts about this process and the system that it runs on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zyl::platform {

uint32_t CurrentProcessId();
uint32_t ParentProcessId();  // 0 on failure

// The full path of the executable; empty on failure.
std::string ProcessImagePath();
// The file name of the parent's executable; empty on failure.
std::string ParentProcessImageName();
// Nothing for a process without a package identity.
std::optional<std::string> PackageName();
std::optional<std::string> EnvironmentVariable(const char* name);

bool IsWindowsVersion(uint32_t major, uint32_t minor);
// Whether the system has no service pack.
bool IsServicePackZero();
bool IsWow64();
bool IsDesktopCompositionEnabled();

// EAX, EBX, ECX and EDX of the processor's identification instruction.
std::array<uint32_t, 4> Cpuid(uint32_t leaf, uint32_t subleaf = 0);

void WriteToDebugger(const char* text);

// UTF-16 to the system's narrow character set, up to the first terminator.
std::string Narrow(std::u16string_view text);
std::u16string Widen(std::string_view text);

}  // namespace zyl::platform
