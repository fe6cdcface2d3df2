// The GUIDs by which applications name a decoder.
#pragma once

#include "zyl/guid.h"

namespace zyl::profile {

// Turns GUID text into constants that can be compared with the identifier an application passes
// in. As inline constexpr variables they have one definition across all sources that include the
// header, and can serve as default member values, as kNoEncryption does in PictureDecodeConfig.
// Applications hold the same values on their side, so a single changed digit names something else.
inline constexpr Guid kMpeg2Idct = MakeGuid("bf22ad00-03ea-4690-8077-473346209b7e");
inline constexpr Guid kMpeg2Vld = MakeGuid("ee27417f-5e28-4e65-beea-1d26b508adc9");
inline constexpr Guid kMpeg2And1Vld = MakeGuid("86695f12-340e-4f04-9fd3-9253dd327460");
// Differs from kVc1Vld, the two VC-1 family IDCT entries and even kNoEncryption only in the first
// group, so a comparison has to include all of that group.
inline constexpr Guid kH264Vld = MakeGuid("1b81be68-a0c7-11d3-b984-00c04f2e73c5");
inline constexpr Guid kVc1Vld = MakeGuid("1b81bea3-a0c7-11d3-b984-00c04f2e73c5");
inline constexpr Guid kMpeg4Private = MakeGuid("7c74adc6-e2ba-4ade-86de-30beabb40cc1");
inline constexpr Guid kNoCodec = MakeGuid("9e5a0dca-2b9c-414e-93fb-d2cfae7e8e63");
inline constexpr Guid kH264FastLock = MakeGuid("4245f676-2bbc-4166-a0bb-54e7b849c380");
inline constexpr Guid kH264Mvc = MakeGuid("9901ccd3-ca12-4b7e-867a-e2223d9255c3");
// The published DXVA identifier for HEVC Main. Three more constants name the same profile, so a
// test for this one alone misses them; Main 10 follows the same pattern.
inline constexpr Guid kHevcMain = MakeGuid("5b11d51b-2f4c-4452-bcc3-09f2a1160cc0");
inline constexpr Guid kHevcMainOffered = MakeGuid("ea72396a-67ec-4781-bede-56f498f04ef2");
inline constexpr Guid kHevcMainWithheld = MakeGuid("c152ca8f-738c-461b-ad89-fc292cf8f162");
inline constexpr Guid kHevcMainPrivate = MakeGuid("514a356c-7027-4aff-8a60-afd2c1f672f1");
// In the IDCT modes the host does the entropy decoding and passes on coefficients, while a VLD
// decoder takes the bitstream itself.
inline constexpr Guid kWmv9Idct = MakeGuid("1b81be94-a0c7-11d3-b984-00c04f2e73c5");
inline constexpr Guid kVc1Idct = MakeGuid("1b81bea2-a0c7-11d3-b984-00c04f2e73c5");
inline constexpr Guid kVc1Private = MakeGuid("ca15d19a-2b48-43d6-979e-7a6e9c802ff8");
inline constexpr Guid kH264Optional = MakeGuid("6719b6fb-5cad-4acb-b00a-f3bfdec38727");
inline constexpr Guid kMjpeg = MakeGuid("d1c20509-ae7b-4e72-ae3b-49f88d58992f");
inline constexpr Guid kHevcMain10 = MakeGuid("107af0e0-ef1a-4d19-aba8-67a163073d13");
inline constexpr Guid kHevcMain10Offered = MakeGuid("65d1fa41-58af-453a-9cab-5d981156da9f");
inline constexpr Guid kHevcMain10Withheld = MakeGuid("2db154b6-dbb2-4079-a3ff-60d7a898a6ab");
inline constexpr Guid kHevcMain10Private = MakeGuid("c74a3fd0-d713-4581-a02e-8edfb112ace3");
inline constexpr Guid kH264StereoProgressive = MakeGuid("d79be8da-0cf1-4c81-b82a-69a4e236f43d");
inline constexpr Guid kH264Stereo = MakeGuid("f9aaccbb-c2b6-4cfc-8779-5707b1760552");
inline constexpr Guid kMpeg4AdvancedSimple = MakeGuid("ed418a9f-010d-4eda-9ae3-9a65358d8d2e");
inline constexpr Guid kExtensionChannel = MakeGuid("84ad67f6-4c21-419a-9f0b-24f0578906c1");
inline constexpr Guid kSessionOnly = MakeGuid("c58b9a06-7e89-11e1-bb00-70b34824019b");
inline constexpr Guid kComputeChannel = MakeGuid("95664ff5-9e03-4c74-bb4f-9178d6035e58");
// VP9 profile 0 is 8-bit 4:2:0 and profile 2 is its 10- and 12-bit counterpart; profiles 1 and 3
// have no constant here.
inline constexpr Guid kVp9Profile0 = MakeGuid("463707f8-a1d0-4585-876d-83aa6d60b89e");
inline constexpr Guid kVp9Profile2 = MakeGuid("a4c749ef-6ecf-48aa-8448-50a7a1165ff7");
// AV1's profile 0 covers both 8 and 10 bits, so the GUID alone doesn't settle the bit depth.
inline constexpr Guid kAv1Profile0 = MakeGuid("b8be4ccb-cf53-46ba-8d59-d6b8a6da5d2a");
inline constexpr Guid kExtensionChannelAlternate = MakeGuid("725ad240-786c-471e-ad3c-38f739936517");
inline constexpr Guid kShaderTestChannel = MakeGuid("603a4756-a864-4f91-bb62-2c935b7a1391");

// Listed to tell applications that MPEG-2 is limited to standard definition; no decoder can be made of it.
inline constexpr Guid kMpeg2SdOnly = MakeGuid("bb0796ae-2ed4-468d-a182-38f2ceadecf8");

// Names no decoder: a video processor takes private requests to the feature manager under it.
inline constexpr Guid kFeatureManagerRequest = MakeGuid("EF00F9AC-1C38-4A82-B5F9-AC2079B12C6F");

// Stands in a decoder configuration for "not encrypted".
inline constexpr Guid kNoEncryption = MakeGuid("1b81bed0-a0c7-11d3-b984-00c04f2e73c5");

}  // namespace zyl::profile
