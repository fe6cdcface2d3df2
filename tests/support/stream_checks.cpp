/*
 * Puts a stream into a temporary file, runs ffmpeg or the software decoder on it, and returns the
 * text or pictures. The file lives as long as the function that made it, so each result is
 * complete before its file goes.
 */
#include "support/stream_checks.h"

#include <cstdio>
#include <regex>

#include "sim/media/reference_codec.h"
#include "support/stream_file.h"

namespace zyl::test {

std::string Run(const std::string& command) {
  std::string output;
  // ffmpeg logs to the error stream, which has to be joined to the pipe to be read here. The exit
  // status is not passed on; callers have only the text.
  FILE* pPipe = popen((command + " 2>&1").c_str(), "r");
  if (!pPipe) return "could not run " + command;
  char buffer[4096];
  for (size_t read; (read = fread(buffer, 1, sizeof buffer, pPipe)) > 0;) output.append(buffer, read);
  pclose(pPipe);
  return output;
}

std::string TraceHeaders(const sim::ByteVector& stream, const std::string& extension) {
  const StreamFile file(extension);
  file.Write(stream);
  const std::string trace =
      Run("ffmpeg -hide_banner -nostdin -i " + file.Path() + " -c copy -bsf:v trace_headers -f null -");
  // The demuxer hands the parameter sets over twice, as extradata and in the first packet.
  const size_t packets = trace.find("Packet: ");
  // Without any packet the whole text is kept, so that ffmpeg's own error shows.
  return packets == std::string::npos ? trace : trace.substr(packets);
}

std::string StrictDecodeMessages(const sim::ByteVector& stream, bool inputTimes) {
  const StreamFile file(".264");
  file.Write(stream);
  return Run("ffmpeg -v error -nostdin -err_detect explode -i " + file.Path() +
             (inputTimes ? " -enc_time_base -1" : "") + " -f null -");
}

std::vector<int64_t> TracedValues(const std::string& trace, const std::string& element) {
  // A trace line ends in "<element> <bits> = <value>".
  const std::regex line(" " + element + R"( +[01]+ = (-?\d+))");
  std::vector<int64_t> values;
  for (auto match = std::sregex_iterator(trace.begin(), trace.end(), line); match != std::sregex_iterator(); ++match)
    values.push_back(std::stoll((*match)[1]));
  return values;
}

std::string ParseWarnings(const sim::ByteVector& stream, const std::string& extension) {
  const StreamFile file(extension);
  file.Write(stream);
  return Run("ffmpeg -v warning -nostdin -i " + file.Path() + " -c copy -f null -");
}

std::vector<sim::Picture> Decode(const sim::ByteVector& stream) {
  const StreamFile file(".264");
  file.Write(stream);
  return sim::DecodeInSoftware(file.Path());
}

}  // namespace zyl::test
