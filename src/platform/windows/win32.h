// The Win32 headers as this folder includes them, in the order they need
// (each after <windows.h>, which they assume): lean, without the min and max
// macros, with the security interfaces' wide declarations. Every file of
// windows/ includes this one in place of the system's headers.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif

// clang-format off
#include <windows.h>
#include <winternl.h>
#include <ntsecapi.h>
#include <bcrypt.h>
#include <wincrypt.h>
#include <dpapi.h>
#include <wintrust.h>
#include <softpub.h>
#include <mscat.h>
#include <sddl.h>
#include <aclapi.h>
#include <psapi.h>
#include <lm.h>
#include <security.h>
#include <wtsapi32.h>
#include <evntrace.h>
#include <evntcons.h>
#include <tdh.h>
// clang-format on
