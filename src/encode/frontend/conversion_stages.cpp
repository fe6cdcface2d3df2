/*
 * Packs the conversion set-up once, holds it until a task takes it, and adds the conversion table
 * to the tasks pushed through the format converter. The two Pack overloads differ in the colour
 * record and in the codec interface they ask the packer for. PushTask joins the set-up and the
 * table to the task before passing it on.
 */
#include "encode/frontend/conversion_stages.h"

#include "runtime/check.h"

namespace zyl {
namespace {

// Packs both set-up packages into a packer of the resource, through the codec interface that `interfaceOf` takes.
template <typename Colour, typename InterfaceOf>
Status PackSetup(SarnResource& resource, std::unique_ptr<SarnCommandPacker>& pPacker, InterfaceOf interfaceOf,
                 const H264ConversionSetupRecord& conversion, const Colour& colour) {
  // Any earlier packer is replaced. After a failure none is left, so AddTo never sends a
  // half-filled set-up.
  pPacker = resource.CreateCommandPacker();
  if (!pPacker) return Status::OutOfMemory;
  auto* pCodec = interfaceOf(*pPacker);
  Status status = pCodec ? pCodec->PackConversionSetup(conversion) : Status::Fail;
  if (status == Status::Ok) status = pCodec->PackColorSetup(colour);
  if (status != Status::Ok) pPacker.reset();
  return status;
}

}  // namespace

Status SarnConversionSetup::Pack(SarnResource& resource, const H264ConversionSetupRecord& conversion,
                                 const H264ColorSetupRecord& colour) {
  // A set-up that is packed again has to be sent again.
  m_sent = false;
  return PackSetup(
      resource, m_pPacker, [](SarnCommandPacker& p) { return p.GetH264Interface(); }, conversion, colour);
}

Status SarnConversionSetup::Pack(SarnResource& resource, const H264ConversionSetupRecord& conversion,
                                 const HevcColorSetupRecord& colour) {
  m_sent = false;
  return PackSetup(
      resource, m_pPacker, [](SarnCommandPacker& p) { return p.GetHevcInterface(); }, conversion, colour);
}

Status SarnConversionSetup::AddTo(SarnTask& task) {
  // Having no set-up is not an error: the task passes without it.
  if (m_sent || !m_pPacker) return Status::Ok;
  ZYL_TRY(task.AddIBPackage(m_pPacker.get()));
  // Marked only after the append succeeded, so that a set-up which did not fit is offered again
  // with the next task.
  m_sent = true;
  return Status::Ok;
}

Status SarnCodecEfc::PushTask(Device& device, SarnTaskPtr& pTask) {
  if (!ZYL_CHECK(pTask, "Invalid pointer")) return Status::InvalidArgument;
  if (!HasNext("PushTask", __LINE__)) return Status::InvalidArgument;
  SarnCommandPacker* pPacker = m_scratch.Take(*m_pResource);
  if (!pPacker) return Status::OutOfMemory;
  // The table is packed into the scratch packer before the task is touched, so a failure here
  // leaves the task as it came. The set-up then goes into the task ahead of the table.
  ZYL_TRY(PackTable(*pPacker));
  ZYL_TRY(m_setup.AddTo(*pTask));
  ZYL_TRY(pTask->AddIBPackage(pPacker));
  return PushNext(device, pTask, __LINE__);
}

void SarnCodecEfc::Release(Device& device) {
  SarnOrva2Efc::Release(device);
  // From here AddTo appends nothing until Pack runs again.
  m_setup.Reset();
}

}  // namespace zyl
