// What the worker queues carry.
#pragma once

namespace zyl {

class WorkItem {
 public:
  virtual ~WorkItem() = default;

  // Does the work on the calling thread.
  virtual void Run() = 0;
  // Does it on a fresh thread, and returns when that has ended.
  virtual void RunOnOwnThread() { Run(); }
  // Frees what the item holds without doing the work.
  virtual void ReleaseResources() {}
  // The device or context that the work belongs to.
  virtual const void* GetOwner() const = 0;
};

}  // namespace zyl
