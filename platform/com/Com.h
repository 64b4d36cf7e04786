// Everything of the component layer in one include.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/ComBase.h"
#include "platform/com/Components.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Registry.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Stream.h"
#include "platform/com/Variant.h"
