#include "DecimalNumberFormatter.h"
