// The word records that an application of the older engine's encoders makes by itself: words of the input's choice,
// and wherever a record holds a pointer, one to the application's own memory or none. The driver reads and writes
// through such pointers as the application gives them, so a record that points anywhere else would be the
// application's fault, not the driver's.
#pragma once

#include <cstdint>
#include <vector>

#include "fuzz/support/input.h"
#include "zyl/lanth_encode.h"

namespace zyl::fuzz {

class LanthRecords {
 public:
  LanthRecords();

  // Lays out one call's input and output records, and what they point to, and points the request at them, or at
  // none. What an earlier call laid out is gone.
  void Write(Input& input, lanth_encode::Function function, lanth_encode::Request& request);

  // Whether `size` bytes from `address` are the application's memory.
  bool Holds(uint64_t address, uint64_t size) const;

  // What the application passes as a notification's function: it does nothing.
  static void Notified(uint64_t context);

  // What may stand behind a pointer.
  enum class Behind : uint8_t {
    Words,
    Items,
    Selector,
    SideBuffer,
    Map,
    Callback,
    Package,
    Outputs,
    DisplayOutputs,
    Part,
    Feedback
  };

 private:
  uint8_t* Allocate(uint64_t size);
  uint64_t Point(Input& input, Behind behind);
  uint64_t Lay(Input& input, Behind behind);
  uint8_t* Words(Input& input, uint32_t room);
  void Items(Input& input, uint8_t* pList);
  void Package(Input& input, uint8_t* pPackage);
  void Outputs(Input& input, uint8_t* pEntries, uint32_t stride, bool display);

  std::vector<uint8_t> m_memory;
  uint64_t m_used = 0;
};

}  // namespace zyl::fuzz
