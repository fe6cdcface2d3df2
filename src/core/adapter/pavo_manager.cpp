/*
 * Turns the raw slider values of the control centre into strengths that the filters can use
 * directly. Each public getter fetches its raw value from the derived class and scales it linearly
 * over a range, which is fixed for gamma and held in a member for the others.
 */
#include "core/adapter/pavo_manager.h"

#include "runtime/check.h"

namespace zyl {
namespace {

constexpr SliderRange kGammaRange{50, 350};

// A value outside the range is reported under the getter's name, and gives a strength outside 0 to 1.
float Normalize(float raw, SliderRange range, ReportSite getter) {
  const auto [minimum, maximum] = range;
  // Zero means off and lies below both ranges, so it must be caught before the range check. Equal
  // bounds would divide by zero.
  if (raw == 0 || minimum == maximum) return 0;
  // Written as a negation so that a NaN is reported too.
  if (!(minimum <= raw && raw <= maximum)) ReportAssertion(getter, "Value is outside the range");
  // A gamma of 200 gives (200 - 50) / 300 = 0.5.
  return (raw - minimum) / (maximum - minimum);
}

}  // namespace

float PAVOManager::GetDetail() const { return Normalize(GetDetailRaw(), m_sliderRange, ZYL_SITE); }
float PAVOManager::GetColorVibrance() const { return Normalize(GetColorVibranceRaw(), m_sliderRange, ZYL_SITE); }
float PAVOManager::GetFleshtone() const { return Normalize(GetFleshtoneRaw(), m_sliderRange, ZYL_SITE); }
float PAVOManager::GetDenoise() const { return Normalize(GetDenoiseRaw(), m_sliderRange, ZYL_SITE); }
float PAVOManager::GetMosquitoNR() const { return Normalize(GetMosquitoNRRaw(), m_sliderRange, ZYL_SITE); }
float PAVOManager::GetDeblocking() const { return Normalize(GetDeblockingRaw(), m_sliderRange, ZYL_SITE); }
float PAVOManager::GetStaticGamma() const { return Normalize(GetStaticGammaRaw(), kGammaRange, ZYL_SITE); }

}  // namespace zyl
