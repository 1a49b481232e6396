// Whether a re-sent parameter set changes anything for the pictures in flight.
#pragma once

#include "h264/parameter_sets.h"

// 1 when fresh and stored agree in every compared field, else 0 (also when either is
// not valid). *lists_equal is set to 0 when the scaling lists tell the records apart,
// else 1.
int CompareSps(const SpsRecord* fresh, const SpsRecord* stored, int* lists_equal);
int ComparePps(const PpsRecord* fresh, const PpsRecord* stored, int* lists_equal);
