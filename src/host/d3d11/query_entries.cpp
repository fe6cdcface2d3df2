// The query entries. The only queries are those that tell how JPEG decode jobs ended.

#include <cstring>

#include "decode/jpeg/jpeg_query.h"
#include "host/d3d11/device_dxx.h"
#include "host/d3d11/entries.h"
#include "host/d3d11/versioned_record.h"
#include "runtime/check.h"

namespace zyl {
namespace {
namespace QueryDxx {

HResult ZylDxxQueryGetInfoCb(DeviceDxx* pDevice, dxx::QueryInfo* pInfo) {
  if (pDevice && pInfo) VersionedOutput{pInfo};
  return HResult::Fail;
}

// Deleting null does nothing, so an absent query needs no test.
void ZylDxxQueryDestroyCb(DeviceDxx*, JpegQuery* pQuery) { delete pQuery; }

// The entry has no return value, so the check is the one place here where a null pointer or a
// failed BeginQuery shows up.
void ZylDxxQueryBeginCb(DeviceDxx* pDevice, JpegQuery* pQuery) {
  ZYL_CHECK(pDevice && pQuery && pQuery->BeginQuery(*pDevice) == Status::Ok);
}

void ZylDxxQueryEndCb(DeviceDxx* pDevice, JpegQuery* pQuery) {
  ZYL_CHECK(pDevice && pQuery && pQuery->EndQuery() == Status::Ok);
}

// TRUE says that a job failed; FALSE, that it succeeded or is still running.
HResult ZylDxxQueryGetDataInternal(Device& device, const dxx::QueryDataInput& input) {
  // The check fails on any size other than that of Bool, but only a smaller one is refused; with a
  // larger buffer, just the first sizeof(dxx::Bool) bytes are written.
  ZYL_CHECK(input.dataSize == sizeof(dxx::Bool), "ZYL only supports BOOL query data");
  if (input.dataSize < sizeof(dxx::Bool)) return HResult::Fail;

  bool failed = false;
  // A query that has not been ended counts as an error, not as pending.
  const bool readable = input.pQuery && input.pData && input.pQuery->GetState() == JpegQuery::State::Ended;
  const Status status = readable ? input.pQuery->GetResult(device, failed) : Status::Fail;
  if (!ZYL_CHECK(status == Status::Ok || status == Status::Busy)) return HResult::Fail;

  // Busy gives FALSE whatever GetResult left in `failed`; only Ok with `failed` set gives TRUE.
  const dxx::Bool answer = status == Status::Ok && failed;
  std::memcpy(input.pData, &answer, sizeof answer);
  return HResult::Ok;
}

HResult ZylDxxQueryGetDataCb(DeviceDxx* pDevice, const dxx::QueryDataInput* pInput, dxx::EmptyOutput* pOutput) {
  if (!pDevice || !pInput || !pOutput) return HResult::Fail;
  // Named, so that it lives until the answer has been worked out.
  const VersionedOutput output(pOutput);
  return ZylDxxQueryGetDataInternal(*pDevice, ReadVersioned(pInput));
}

}  // namespace QueryDxx
}  // namespace

void FillQueryEntries(ZylDxxDeviceFuncs& funcs) {
  funcs.getQueryInfo = QueryDxx::ZylDxxQueryGetInfoCb;
  funcs.destroyQuery = QueryDxx::ZylDxxQueryDestroyCb;
  funcs.beginQuery = kEntryPoint<QueryDxx::ZylDxxQueryBeginCb>;
  funcs.endQuery = QueryDxx::ZylDxxQueryEndCb;
  funcs.getQueryData = kEntryPoint<QueryDxx::ZylDxxQueryGetDataCb>;
}

}  // namespace zyl
