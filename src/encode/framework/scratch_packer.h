// A packer that a stage fills anew for every task, made once so that a picture costs no allocation.
#pragma once

#include <memory>

#include "encode/framework/back_end.h"

namespace zyl {

class SarnScratchPacker {
 public:
  // The packer emptied, made by the resource the first time; null when there is no memory.
  SarnCommandPacker* Take(SarnResource& resource) {
    if (!m_pPacker || m_pOwner != &resource) {
      m_pPacker = resource.CreateCommandPacker();
      m_pOwner = m_pPacker ? &resource : nullptr;
    }
    if (m_pPacker) m_pPacker->Reset();
    return m_pPacker.get();
  }
  void Drop() {
    m_pPacker.reset();
    m_pOwner = nullptr;
  }

 private:
  std::unique_ptr<SarnCommandPacker> m_pPacker;
  const SarnResource* m_pOwner = nullptr;
};

}  // namespace zyl
