#pragma once
// Driver settings, as NAME and VALUE, that turn stages of the enhancement chain on as the control centre would: the
// benchmarks time the roads that they open, and the road tests pin the command words that those roads write.

#include <utility>

namespace zyl::sim {

using SettingText = std::pair<const char*, const char*>;

// Denoising, deblocking, detail and the removal of mosquito noise and false contours, all at full strength.
inline constexpr SettingText kEveryNoiseStage[] = {{"CmMode_Denoise", "1"},
                                                   {"Denoise", "100"},
                                                   {"CmMode_DetailEnhance", "2"},
                                                   {"Detail", "100"},
                                                   {"CmMode_DeBlock", "1"},
                                                   {"Deblocking", "100"},
                                                   {"Deblocking_DEF", "100"},
                                                   {"CmMode_MosquitoNR", "1"},
                                                   {"MosquitoNoiseRemoval", "100"},
                                                   {"CmMode_FalseContour", "2"},
                                                   {"FalseContourStrength_DEF", "100"},
                                                   {"PAVONextVideoSettings_NA", "1"}};

// The chip's stabiliser at zoom 1: the first, on the pixel programs of family 110, or the second, from family 130.
inline constexpr SettingText kFirstStabiliser[] = {{"CmSupp_CameraShake", "1"},
                                                   {"CmMode_CameraShake", "1"},
                                                   {"PAVONextVideoSettings_NA", "1"},
                                                   {"CameraShakeZoom_DEF", "100"}};
inline constexpr SettingText kSecondStabiliser[] = {{"CmSupp_CameraShake", "3"},
                                                    {"CmMode_CameraShake", "2"},
                                                    {"PAVONextVideoSettings_NA", "1"},
                                                    {"CameraShakeZoom_DEF", "100"}};

}  // namespace zyl::sim
