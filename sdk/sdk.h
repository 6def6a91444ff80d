// Everything of the host SDK in one include.
#pragma once

#include "sdk/codec.h"
#include "sdk/entry_points.h"
#include "sdk/host_records.h"
#include "sdk/ivunknown.h"
#include "sdk/properties.h"
#include "sdk/property_ids.h"
#include "sdk/services.h"
#include "sdk/vresult.h"
#include "sdk/vtypes.h"
#include "sdk/writer.h"
