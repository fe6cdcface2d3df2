/*
 * Counts references along the chain of parents, so that an object's count includes those of its
 * descendants.
 */
#include "compute/objects/base.h"

#include "runtime/check.h"

namespace zyl {

KolmBase::KolmBase(KolmBase* pParent) : m_pParent(pParent) {
  if (pParent) pParent->Retain();
}

KolmBase::~KolmBase() {
  ZYL_CHECK(m_references == 0, "KOLM object was destroyed without using proper reference counting function");
}

void KolmBase::Retain() {
  for (KolmBase* pObject = this; pObject; pObject = pObject->m_pParent) ++pObject->m_references;
}

void KolmBase::Release() {
  for (KolmBase* pObject = this; pObject && pObject->m_references != 0;) {
    // Read before the delete, after which the object's members are gone.
    KolmBase* pParent = pObject->m_pParent;
    if (--pObject->m_references == 0) delete pObject;
    pObject = pParent;
  }
}

}  // namespace zyl
