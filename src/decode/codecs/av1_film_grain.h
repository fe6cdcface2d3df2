// The part of AV1's film-grain synthesis that the engine leaves to the driver: noise templates and scaling tables.
#pragma once

#include <cstdint>

#include "zyl/decode_parts.h"

namespace zyl {

// The other functions take only parameters that pass this.
bool IsValidFilmGrain(const dxva::Av1FilmGrain& grain, uint32_t bitDepth);
engine::Av1FilmGrain ToEngineFilmGrain(const dxva::Av1FilmGrain& grain, uint32_t bitDepth);

// The standard's generate-grain process, for 4:2:0.
void GenerateFilmGrain(const engine::Av1FilmGrain& grain, engine::Av1GrainTemplates& templates);
// The standard's scaling lookup, for Y, Cb and Cr.
void BuildFilmGrainScaling(const engine::Av1FilmGrain& grain, uint16_t (&tables)[3][256]);

}  // namespace zyl
