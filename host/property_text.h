// Host property values as text, the way the stand-in host shows and records
// them: bools and longs as integers, floats with two decimals, enums as
// "#id" of the selected entry, enums of longs as the selected value, groups
// as their group value.
#pragma once

#include <string>

#include "sdk/properties.h"

namespace host {

std::string PropertyValueText(IVProperty* property);
// The entries of an enum as "id:text,id:text", the values of an enum of
// longs as "v,v"; empty for other kinds.
std::string PropertyEntriesText(IVProperty* property);

}  // namespace host
