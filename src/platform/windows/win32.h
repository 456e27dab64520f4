// The Win32 headers as this folder includes them: lean, without the min and
// max macros. Every file of windows/ includes this one in place of
// <windows.h>.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
