/*
 * Holds the table of hue and brightness entries that FilterVibrance blends between neighbours.
 */
#include "filters/vibrance_table.h"

static_assert(sizeof(VibranceEntry) == 8, "the table is pairs of 32-bit ints, row after row");

const VibranceEntry kVibranceTable[kVibranceRows][kVibranceColumns] = {
#include "../../data/filters/vibrance_table.inc"
};
