// Everything of the Win32 stand-in in one include.
#pragma once

#include "platform/win/Files.h"
#include "platform/win/Numbers.h"
#include "platform/win/Settings.h"
#include "platform/win/Text.h"
#include "platform/win/UserInterface.h"
#include "platform/win/Window.h"
