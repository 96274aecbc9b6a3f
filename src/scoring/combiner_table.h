// The table of combining methods: one named entry per method, with its
// parameters, its combine function and its mode line, chosen once per
// message from the two settings that name it.
#pragma once

#include <cstdint>
#include <span>

#include "scoring/combiner.h"

namespace rurizuvod {

// The entry of a calculation mode.
const Combiner& CombinerFor(CalculationMode mode);
// The entry the settings choose: chi-square when the combining method says
// so, else the calculation mode's.
const Combiner& CombinerFor(CombiningMethod method, CalculationMode mode);
// The same from the stored values (see CombiningMethodOf, CalculationModeOf).
const Combiner& SelectCombiner(int32_t combiningMethod, int32_t calculationMode);

// Every entry, in table order.
std::span<const Combiner> Combiners();

}  // namespace rurizuvod
