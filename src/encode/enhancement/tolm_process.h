// One client's session on the enhancement engine, and the commands that open it, run its jobs and close it. Each
// command is a row of fixed-size packages in a small indirect buffer, with the surfaces' addresses patched in.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/cmd/cmd_buf_srv.h"
#include "core/surface/surface.h"

namespace zyl {

class CmdBuf;
class Plane;
class TolmIBPackageManager;

// What a job names: the surfaces of the call, any of them possibly null, and where its number goes.
struct TolmJob {
  Surface* pInput = nullptr;
  Surface* pSecondInput = nullptr;
  Surface* pOutput = nullptr;
  uint64_t* pJobNumber = nullptr;
};

class TOLMProcess {
 public:
  static constexpr uint32_t kMaxWidth = 1920;
  static constexpr uint32_t kMaxHeight = 1080;

  TOLMProcess() = default;
  TOLMProcess(const TOLMProcess&) = delete;
  TOLMProcess& operator=(const TOLMProcess&) = delete;
  ~TOLMProcess();

  // Closes the engine session and deletes the process, whatever the close answered.
  static Status DestroyTOLMProcess(Device& device, std::unique_ptr<TOLMProcess> pProcess);

  bool HasSession() const { return m_sessionOpen; }
  // The number of the last job that the engine completed, as it wrote it into the status buffer.
  uint32_t GetLastCompletedJob() const;
  uint32_t GetNextJobNumber() const { return m_nextJob; }

 private:
  friend class TolmIBPackageManager;

  void DestroySurfaces(Device& device);

  uint32_t m_width = kMaxWidth;
  uint32_t m_height = kMaxHeight;
  bool m_active = false;
  bool m_sessionOpen = false;
  uint32_t m_nextJob = 1;
  SurfacePtr m_pSessionBuffer;
  SurfacePtr m_pPicture;
  SurfacePtr m_pStatus;  // locked while the session lasts
  const uint32_t* m_pStatusWords = nullptr;
  std::unique_ptr<TolmIBPackageManager> m_pManager;
};

class TolmIBPackageManager {
 public:
  static constexpr uint32_t kBufferBytes = 2048;
  static constexpr uint32_t kPackageBytes = 256;

  explicit TolmIBPackageManager(CmdBuf& cmdBuf) : m_cmdBuf(cmdBuf) {}
  TolmIBPackageManager(const TolmIBPackageManager&) = delete;
  TolmIBPackageManager& operator=(const TolmIBPackageManager&) = delete;
  ~TolmIBPackageManager();

  // Makes a process with its manager and the manager's scheduler context.
  static Status Initialize(Device& device, std::unique_ptr<TOLMProcess>& pProcess);
  // NotSupported above 1920 x 1080. A second call makes the session's surfaces anew.
  static Status SubmitInitializeSession(TOLMProcess& process, Device& device, uint32_t width, uint32_t height);
  static Status SubmitProcessJob(TOLMProcess& process, Device& device, const TolmJob& job);
  // Ok once the process has let go of the engine; a process without a session sends nothing.
  static Status SubmitCloseSession(TOLMProcess& process, Device& device);

 private:
  struct AddressPatch {
    const Plane* pPlane = nullptr;
    uint32_t highWord = 0;
    uint32_t lowWord = 0;
  };

  Status WriteSessionPackage(const TOLMProcess& process);
  Status BeginTaskPackage(uint32_t jobNumber);
  void EndTaskPackage();
  Status WriteConfigurationPackage(uint32_t width, uint32_t height);
  Status WriteInputPackage(const Surface& input, const Surface& status);
  Status WriteSurfacePackage(uint32_t id, const Surface& surface);
  Status WriteOutputPackage(const Surface& output);
  Status WritePackageHeader(uint32_t id);
  // The package's words from the third on; null when no package is open.
  uint32_t* Payload();
  void ResolveAddresses(const Plane& plane, uint32_t highWord, uint32_t lowWord);
  Status Submit(Device& device);
  void Clear();
  void ReleaseContext();

  CmdBuf& m_cmdBuf;
  EngineSession m_context;
  bool m_hasContext = false;
  Surface* m_pSyncSurface = nullptr;
  std::array<uint32_t, kBufferBytes / 4> m_buffer{};
  uint32_t m_used = 0;
  uint32_t m_taskStart = 0;
  bool m_taskOpen = false;
  uint32_t m_patchCount = 0;
  std::array<AddressPatch, 8> m_patches{};
};

}  // namespace zyl
