// What a device knows of the shader manager that it owns. The manager itself is in gpu/shading/shader_manager.h.
#pragma once

namespace zyl {

class Device;

class ShaderManagerBase {
 public:
  virtual ~ShaderManagerBase() = default;

  // Frees all GPU memory. The next load prepares everything again.
  virtual void ReleaseResources(Device& device) = 0;
};

}  // namespace zyl
