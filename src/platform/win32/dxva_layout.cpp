// Holds the driver's DXVA records against the toolchain's. Nothing here makes code.

#include "platform/win32/win32.h"
// After the system's basic types.
#include <dxva.h>

#include "zyl/dxva_av1.h"
#include "zyl/dxva_h264.h"
#include "zyl/dxva_hevc.h"
#include "zyl/dxva_vp9.h"

namespace zyl::dxva {

ZYL_SIZE(PictureParameters, sizeof(DXVA_PictureParameters));
ZYL_OFFSET(PictureParameters, picStructure, offsetof(DXVA_PictureParameters, bPicStructure));
ZYL_OFFSET(PictureParameters, picScanFixed, offsetof(DXVA_PictureParameters, bPicScanFixed));
ZYL_OFFSET(PictureParameters, picSpatialResid8, offsetof(DXVA_PictureParameters, bPicSpatialResid8));
ZYL_OFFSET(PictureParameters, picObmc, offsetof(DXVA_PictureParameters, bPicOBMC));
ZYL_OFFSET(PictureParameters, bitstreamFcodes, offsetof(DXVA_PictureParameters, wBitstreamFcodes));

ZYL_SIZE(SliceInfo, sizeof(DXVA_SliceInfo));
ZYL_OFFSET(SliceInfo, sliceBitsInBuffer, offsetof(DXVA_SliceInfo, dwSliceBitsInBuffer));
ZYL_OFFSET(SliceInfo, sliceDataLocation, offsetof(DXVA_SliceInfo, dwSliceDataLocation));

ZYL_SIZE(QmatrixData, sizeof(DXVA_QmatrixData));
ZYL_OFFSET(QmatrixData, qmatrix, offsetof(DXVA_QmatrixData, Qmatrix));

ZYL_SIZE(SliceShort, sizeof(DXVA_Slice_H264_Short));
ZYL_OFFSET(SliceShort, sliceBytesInBuffer, offsetof(DXVA_Slice_H264_Short, SliceBytesInBuffer));

ZYL_SIZE(PicParamsH264, sizeof(DXVA_PicParams_H264));
ZYL_OFFSET(PicParamsH264, numRefFrames, offsetof(DXVA_PicParams_H264, num_ref_frames));
ZYL_OFFSET(PicParamsH264, refFrameList, offsetof(DXVA_PicParams_H264, RefFrameList));
ZYL_OFFSET(PicParamsH264, picInitQpMinus26, offsetof(DXVA_PicParams_H264, pic_init_qp_minus26));
ZYL_OFFSET(PicParamsH264, profileAndLevel, offsetof(DXVA_PicParams_H264, Reserved8BitsA));
ZYL_OFFSET(PicParamsH264, frameNum, offsetof(DXVA_PicParams_H264, frame_num));
ZYL_OFFSET(PicParamsH264, entropyCodingModeFlag, offsetof(DXVA_PicParams_H264, entropy_coding_mode_flag));
ZYL_OFFSET(PicParamsH264, extension, offsetof(DXVA_PicParams_H264, Reserved8BitsB));
ZYL_OFFSET(PicParamsH264, sliceGroupMap, offsetof(DXVA_PicParams_H264, SliceGroupMap));

ZYL_SIZE(QmatrixH264, sizeof(DXVA_Qmatrix_H264));
ZYL_OFFSET(QmatrixH264, scalingLists8x8, offsetof(DXVA_Qmatrix_H264, bScalingLists8x8));

ZYL_SIZE(PicParamsHevc, sizeof(DXVA_PicParams_HEVC));
ZYL_OFFSET(PicParamsHevc, initQpMinus26, offsetof(DXVA_PicParams_HEVC, init_qp_minus26));
ZYL_OFFSET(PicParamsHevc, pictureFlags, offsetof(DXVA_PicParams_HEVC, dwCodingSettingPicturePropertyFlags));
ZYL_OFFSET(PicParamsHevc, rowHeightMinus1, offsetof(DXVA_PicParams_HEVC, row_height_minus1));
ZYL_OFFSET(PicParamsHevc, refPicList, offsetof(DXVA_PicParams_HEVC, RefPicList));
ZYL_OFFSET(PicParamsHevc, refPicSetLtCurr, offsetof(DXVA_PicParams_HEVC, RefPicSetLtCurr));
ZYL_OFFSET(PicParamsHevc, statusReportFeedbackNumber, offsetof(DXVA_PicParams_HEVC, StatusReportFeedbackNumber));

ZYL_SIZE(QmatrixHevc, sizeof(DXVA_Qmatrix_HEVC));
ZYL_OFFSET(QmatrixHevc, scalingListDcCoefSizeId2, offsetof(DXVA_Qmatrix_HEVC, ucScalingListDCCoefSizeID2));

ZYL_SIZE(PicParamsVp9, sizeof(DXVA_PicParams_VP9));
ZYL_OFFSET(PicParamsVp9, refFrameMap, offsetof(DXVA_PicParams_VP9, ref_frame_map));
ZYL_OFFSET(PicParamsVp9, filterLevel, offsetof(DXVA_PicParams_VP9, filter_level));
ZYL_OFFSET(PicParamsVp9, baseQIndex, offsetof(DXVA_PicParams_VP9, base_qindex));
ZYL_OFFSET(PicParamsVp9, featureData, offsetof(DXVA_PicParams_VP9, stVP9Segments.feature_data));
ZYL_OFFSET(PicParamsVp9, firstPartitionSize, offsetof(DXVA_PicParams_VP9, first_partition_size));

ZYL_SIZE(PicParamsAv1, sizeof(DXVA_PicParams_AV1));
ZYL_OFFSET(PicParamsAv1, coding, offsetof(DXVA_PicParams_AV1, coding));
ZYL_OFFSET(PicParamsAv1, frameRefs, offsetof(DXVA_PicParams_AV1, frame_refs));
ZYL_OFFSET(PicParamsAv1, loopFilter.deltaLfRes, offsetof(DXVA_PicParams_AV1, loop_filter.delta_lf_res));
ZYL_OFFSET(PicParamsAv1, quantization.qm, offsetof(DXVA_PicParams_AV1, quantization.qm_y));
ZYL_OFFSET(PicParamsAv1, interpFilter, offsetof(DXVA_PicParams_AV1, interp_filter));
ZYL_OFFSET(PicParamsAv1, segmentation.featureData, offsetof(DXVA_PicParams_AV1, segmentation.feature_data));
ZYL_OFFSET(PicParamsAv1, filmGrain.arCoeffsCbPlus128, offsetof(DXVA_PicParams_AV1, film_grain.ar_coeffs_cb));
ZYL_OFFSET(PicParamsAv1, filmGrain.crOffset, offsetof(DXVA_PicParams_AV1, film_grain.cr_offset));

ZYL_SIZE(TileAv1, sizeof(DXVA_Tile_AV1));
ZYL_OFFSET(TileAv1, column, offsetof(DXVA_Tile_AV1, column));

ZYL_SIZE(StatusAv1, sizeof(DXVA_Status_AV1));
ZYL_OFFSET(StatusAv1, currPic.index, offsetof(DXVA_Status_AV1, CurrPic.Index));
ZYL_OFFSET(StatusAv1, outcome.status, offsetof(DXVA_Status_AV1, Status));

}  // namespace zyl::dxva
