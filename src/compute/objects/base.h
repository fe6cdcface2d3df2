// The root of the compute runtime's objects, and the pointer that holds a reference on one.
#pragma once

#include <cstdint>
#include <utility>

#include "runtime/memory.h"
#include "runtime/status.h"
#include "zyl/compute/api.h"

namespace zyl {

// A reference on an object also counts on each of its ancestors, and applications can read those counts.
class KolmBase {
 public:
  KolmBase(const KolmBase&) = delete;
  KolmBase& operator=(const KolmBase&) = delete;
  virtual ~KolmBase();

  void Retain();
  // Destroys what is left without references, descendants first.
  void Release();
  uint32_t GetReferenceCount() const { return m_references; }

 protected:
  explicit KolmBase(KolmBase* pParent);

 private:
  KolmBase* const m_pParent;
  uint32_t m_references = 1;
};

template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T& object) : m_pObject(&object) { object.Retain(); }
  // Takes over the reference that a new object is born with.
  explicit Ref(std::unique_ptr<T> pNew) : m_pObject(pNew.release()) {}
  template <class Derived>
  Ref(Ref<Derived>&& other) : m_pObject(other.Detach()) {}
  Ref(Ref&& other) noexcept : m_pObject(other.Detach()) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(m_pObject, other.m_pObject);
    return *this;
  }
  ~Ref() {
    if (m_pObject) m_pObject->Release();
  }

  explicit operator bool() const { return m_pObject != nullptr; }
  T* get() const { return m_pObject; }
  T& operator*() const { return *m_pObject; }
  T* operator->() const { return m_pObject; }
  // Hands the reference to the application.
  [[nodiscard]] T* Detach() { return std::exchange(m_pObject, nullptr); }

 private:
  T* m_pObject = nullptr;
};

// Empty when there is no memory. Constructors of compute objects do not allocate.
template <class T, class... Args>
Ref<T> MakeObject(Args&&... args) {
  return Ref<T>(Make<T>(std::forward<Args>(args)...));
}

// A new object, or why there is none.
template <class T>
struct Created {
  Created(cl::Error error) : error(error) {}
  Created(Ref<T> made, cl::Error ifMissing = cl::Error::OutOfResources)
      : object(std::move(made)), error(object ? cl::Error::Ok : ifMissing) {}

  Ref<T> object;
  cl::Error error;
};

constexpr cl::Error Require(bool condition, cl::Error otherwise = cl::Error::InvalidValue) {
  return condition ? cl::Error::Ok : otherwise;
}

// What a missing handle of each kind answers.
constexpr cl::Error Require(const KolmInfo* p) { return Require(p, cl::Error::InvalidDevice); }
constexpr cl::Error Require(const KolmContext* p) { return Require(p, cl::Error::InvalidContext); }
constexpr cl::Error Require(const KolmCommandQueue* p) { return Require(p, cl::Error::InvalidCommandQueue); }
constexpr cl::Error Require(const KolmImage* p) { return Require(p, cl::Error::InvalidMemObject); }
constexpr cl::Error Require(const KolmSampler* p) { return Require(p, cl::Error::InvalidSampler); }
constexpr cl::Error Require(const KolmProgram* p) { return Require(p, cl::Error::InvalidProgram); }
constexpr cl::Error Require(const KolmKernel* p) { return Require(p, cl::Error::InvalidKernel); }
constexpr cl::Error Require(const KolmEvent* p) { return Require(p, cl::Error::InvalidEvent); }
constexpr cl::Error Require(const KolmThreadTrace* p) { return Require(p, cl::Error::InvalidValue); }

// The answer for the first one that is missing.
template <class First, class... Rest>
constexpr cl::Error RequireHandles(const First* pFirst, const Rest*... pRest) {
  ZYL_TRY(Require(pFirst));
  if constexpr (sizeof...(Rest) != 0) ZYL_TRY(RequireHandles(pRest...));
  return cl::Error::Ok;
}

}  // namespace zyl
