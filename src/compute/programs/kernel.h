// One kernel of a built program, with the argument values for its next launch.
#pragma once

#include <optional>
#include <variant>

#include "compute/memory/image.h"
#include "compute/programs/program.h"
#include "compute/work_size.h"
#include "gpu/shading/runtime_kernel.h"
#include "shaders/kernels/kernel_id.h"

namespace zyl {

using FillPattern = std::array<std::byte, 128>;

// A kernel's arguments, as a launch needs them. The objects that they name are not retained.
struct KernelArguments {
  struct Unset {};
  struct Value {};
  struct Image {
    KolmImage* pImage;  // none for a plane of the driver's own, bound as it is
    const Plane* pPlane;
    ImageView view;
  };
  struct Memory {
    KolmImage* pObject;  // none for a plane of the driver's own, bound as it is
    const Plane* pPlane;
    uint64_t bytes;
  };
  struct Sampler {
    uint32_t literal;
  };
  struct Local {
    uint32_t bytes;
  };
  using Binding = std::variant<Unset, Value, Image, Memory, FillPattern, Sampler, Local>;

  FixedList<Binding, kMaxKernelArguments> bindings;  // by argument index
  std::array<std::byte, kArgumentConstantBytes> constants{};
  uint32_t constantBytes = 0;
  uint32_t localBytes = 0;  // the kernel's own and its local arguments'
};

class KolmKernel final : public KolmBase {
 public:
  static Created<KolmKernel> Create(KolmProgram& program, std::string_view name);
  KolmKernel(KolmProgram& program, const DornKernel& record);
  ~KolmKernel() override { --m_program.m_liveKernels; }

  // For an image, a buffer or a sampler the value is its handle.
  cl::Error SetArg(uint32_t index, uint32_t size, const void* pValue);
  cl::Error SetPlaneAsArgument(uint32_t index, KolmImage* pImage, const KolmPlaneDesc& plane);
  // An image or a buffer argument over a plane that outlives the launch, without a memory object.
  cl::Error SetPlaneAsImage(uint32_t index, Plane& plane, cl::ImageFormat format);
  cl::Error SetPlaneAsBuffer(uint32_t index, const Plane& plane);
  // Constant memory that travels with the launch.
  cl::Error SetPatternArgument(uint32_t index, const FillPattern& pattern);

  // The launch keeps the arguments as they are now.
  cl::Error EnqueueNDRange(KolmCommandQueue& queue, const NDRange& range, const cl::Events& events,
                           cl::CommandType type = cl::CommandType::NdRangeKernel);

  cl::Error GetInfo(cl::Info name, const cl::Query& query) const;
  cl::Error GetArgInfo(uint32_t index, cl::Info name, const cl::Query& query) const;
  cl::Error GetWorkGroupInfo(cl::Info name, const cl::Query& query) const;

 private:
  friend class KolmNDRangeCommand;

  cl::Error SetValue(uint32_t index, std::span<const std::byte> value);
  cl::Error SetImage(uint32_t index, KolmImage* pImage);
  cl::Error SetMemory(uint32_t index, KolmImage* pObject);
  cl::Error SetMemory(uint32_t index, const KernelArguments::Memory& memory);
  cl::Error SetSampler(uint32_t index, const KolmSampler* pSampler);
  void SetLocal(uint32_t index, uint32_t bytes);
  // Empty when they do not fit.
  std::span<std::byte> ReserveArgConstant(uint32_t index, uint64_t bytes);
  template <class T>
  bool WriteArgConstant(uint32_t index, const T& value);

  Status SetupDataSegment(Device& device);

  KolmProgram& m_program;
  const DornKernel& m_record;
  KernelArguments m_arguments;
  KernelState m_state;
  SurfacePtr m_pDataSegment;
  // The number under which the performance counters know the kernel, found by its name at its first launch.
  std::optional<KernelId> m_reportedNumber;
};

}  // namespace zyl
