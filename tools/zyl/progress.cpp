/*
 * Redraws one counting line on standard error, at most every 200 ms, and wipes it on destruction
 * if it was ever drawn.
 */
#include "tools/zyl/progress.h"

#include <unistd.h>

#include <iostream>

namespace zyl::tool {
namespace {

constexpr char kClearLine[] = "\r\033[K";
constexpr std::chrono::milliseconds kUpdateInterval{200};

}  // namespace

Progress::~Progress() {
  if (m_shown) std::cerr << kClearLine;
}

void Progress::Advance() {
  ++m_done;
  const auto now = std::chrono::steady_clock::now();
  // The count rises even when nothing is drawn.
  if (now - m_lastUpdate < kUpdateInterval || !isatty(STDERR_FILENO)) return;
  m_lastUpdate = now;
  m_shown = true;
  std::cerr << kClearLine << m_activity << " picture " << m_done;
  if (m_total != 0) std::cerr << " of " << m_total;
}

}  // namespace zyl::tool
