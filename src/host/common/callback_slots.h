// The process-wide copy of a host's block of callbacks.
#pragma once

namespace zyl {

template <typename Callbacks>
class CallbackSlots {
 public:
  const Callbacks& Get() const { return m_callbacks; }

  // Other devices may be calling the host meanwhile, so a slot is written only when it changes.
  template <auto... kSlots>
  void Store(const Callbacks& from) {
    const auto store = [](auto& slot, auto callback) {
      if (slot != callback) slot = callback;
    };
    (store(m_callbacks.*kSlots, from.*kSlots), ...);
  }

  template <auto... kSlots>
  void StoreIfGiven(const Callbacks& from) {
    ((from.*kSlots ? Store<kSlots>(from) : void()), ...);
  }

  template <auto... kSlots>
  bool StoreIfAllGiven(const Callbacks& from) {
    if (!(... && (from.*kSlots))) return false;
    Store<kSlots...>(from);
    return true;
  }

 private:
  Callbacks m_callbacks;
};

}  // namespace zyl
