// The scope inside which every draw and dispatch is written: one session of the graphics command buffer, timed.
#pragma once

namespace zyl {

class Device;

class ShaderSession {
 public:
  explicit ShaderSession(Device& device);
  ~ShaderSession();
  ShaderSession(const ShaderSession&) = delete;
  ShaderSession& operator=(const ShaderSession&) = delete;

 private:
  void Begin();
  void End();

  Device& m_device;
};

}  // namespace zyl
