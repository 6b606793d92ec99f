#pragma once
// The published PKCS#11 v2 interface as the application's card side includes it (p11-kit's
// header, with the platform macros it expects).
#define CK_PTR *
#define CK_DECLARE_FUNCTION(rv, name) rv name
#define CK_DECLARE_FUNCTION_POINTER(rv, name) rv(*name)
#define CK_CALLBACK_FUNCTION(rv, name) rv(*name)
#ifndef NULL_PTR
#define NULL_PTR nullptr
#endif
#include <p11-kit/pkcs11.h>
