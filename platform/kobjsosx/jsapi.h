#pragma once
// The classic JavaScript embedding interface that kobjsosx exports (JS_* names), as the
// frameworks bind it by name. Callers include this header for the types and the value-word
// helpers only; they never link against kobjsosx.
//
// Value words (jsval) are pointer-sized tagged words that callers may read raw:
//
//   low bits   meaning
//   ...xxx1    integer n stored as (n << 1) | 1, n within -(2^30 - 1) .. 2^30 - 1
//   ...000     object handle (null is the word 0)
//   ...010     double: address of a jsdouble | 2 (the double is readable at that address)
//   ...100     string handle | 4
//   ...110     boolean b stored as (b << 3) | 6
//   void       the integer word of -2^30
//
// Handles are 8-byte aligned and stay valid while the value is rooted (JS_AddRoot), reachable
// from its context's global object, or freshly made (the engine keeps the last few values it
// handed out, and every value made during a native call until that call returns).
#include <cstddef>
#include <cstdint>

extern "C" {

typedef int JSBool;
typedef unsigned int uintN;
typedef int intN;
typedef int32_t jsint;
typedef uint32_t uint32;
typedef uint16_t jschar;
typedef double jsdouble;
typedef intptr_t jsword;
typedef jsword jsval;

#define JS_TRUE 1
#define JS_FALSE 0

struct JSRuntime;
struct JSContext;
struct JSObject;
struct JSString;
struct JSScript;
struct JSFunction;
struct JSXDRState;

// Result of JS_TypeOfValue.
typedef enum JSType {
  JSTYPE_VOID = 0,
  JSTYPE_OBJECT = 1,
  JSTYPE_FUNCTION = 2,
  JSTYPE_STRING = 3,
  JSTYPE_NUMBER = 4,
  JSTYPE_BOOLEAN = 5
} JSType;

typedef enum JSXDRMode { JSXDR_ENCODE = 0, JSXDR_DECODE = 1, JSXDR_FREE = 2 } JSXDRMode;

typedef JSBool (*JSPropertyOp)(JSContext* cx, JSObject* obj, jsval id, jsval* vp);
typedef JSBool (*JSEnumerateOp)(JSContext* cx, JSObject* obj);
typedef JSBool (*JSResolveOp)(JSContext* cx, JSObject* obj, jsval id);
typedef JSBool (*JSConvertOp)(JSContext* cx, JSObject* obj, JSType type, jsval* vp);
typedef void (*JSFinalizeOp)(JSContext* cx, JSObject* obj);
// A native function given to scripts: `obj` is `this`, `argc` the count really passed,
// argv[0 .. max(argc, nargs) - 1] the arguments (void beyond argc), *rval the result (void on
// entry). Returning JS_FALSE fails the call: with a pending exception (JS_SetPendingException)
// the script sees that value thrown; without one the script is abandoned.
typedef JSBool (*JSNative)(JSContext* cx, JSObject* obj, uintN argc, jsval* argv, jsval* rval);

// Class record. The engine keeps the default behaviour of every object whatever the hooks
// (the system only ever puts the default stubs in them); the record names the class.
typedef struct JSClass {
  const char* name;
  uint32 flags;
  JSPropertyOp addProperty;
  JSPropertyOp delProperty;
  JSPropertyOp getProperty;
  JSPropertyOp setProperty;
  JSEnumerateOp enumerate;
  JSResolveOp resolve;
  JSConvertOp convert;
  JSFinalizeOp finalize;
  void* reserved[8];  // further hooks of the classic record, left null
} JSClass;

// One entry of a JS_DefineFunctions table, ended by an entry whose name is null.
typedef struct JSFunctionSpec {
  const char* name;
  JSNative call;
  uint8_t nargs;
  uint8_t flags;
  uint16_t extra;
} JSFunctionSpec;

// Report flags.
#define JSREPORT_ERROR 0x0
#define JSREPORT_WARNING 0x1
#define JSREPORT_EXCEPTION 0x2
#define JSREPORT_STRICT 0x4

// What the error reporter receives besides the message. Texts are 8-bit (Latin-1) and valid
// only during the reporter's call; tokenptr points into linebuf at the faulty token.
typedef struct JSErrorReport {
  const char* filename;
  uintN lineno;
  const char* linebuf;
  const char* tokenptr;
  const jschar* uclinebuf;
  const jschar* uctokenptr;
  uintN flags;
  uintN errorNumber;
  const jschar* ucmessage;
  const jschar** messageArgs;
} JSErrorReport;

typedef void (*JSErrorReporter)(JSContext* cx, const char* message, JSErrorReport* report);

// Attribute bits of JS_DefineProperty and JS_DefineObject.
#define JSPROP_ENUMERATE 0x01
#define JSPROP_READONLY 0x02
#define JSPROP_PERMANENT 0x04

}  // extern "C"

// ---- Value words ----------------------------------------------------------------------------
#define JSVAL_TAGMASK ((jsval)7)
#define JSVAL_TAG(v) ((v) & JSVAL_TAGMASK)
#define JSVAL_OBJECT 0x0
#define JSVAL_INT 0x1
#define JSVAL_DOUBLE 0x2
#define JSVAL_STRING 0x4
#define JSVAL_BOOLEAN 0x6

#define JSVAL_INT_BITS 31
#define JSVAL_INT_MAX ((jsint)((1 << 30) - 1))
#define JSVAL_INT_MIN ((jsint)(1 - (1 << 30)))
#define INT_FITS_IN_JSVAL(i) ((i) >= JSVAL_INT_MIN && (i) <= JSVAL_INT_MAX)

#define INT_TO_JSVAL(i) ((jsval)(((uintptr_t)(intptr_t)(i) << 1) | JSVAL_INT))
#define JSVAL_TO_INT(v) ((jsint)((v) >> 1))
#define JSVAL_VOID INT_TO_JSVAL(-(1 << 30))
#define JSVAL_NULL ((jsval)0)
#define JSVAL_FALSE ((jsval)((0 << 3) | JSVAL_BOOLEAN))
#define JSVAL_TRUE ((jsval)((1 << 3) | JSVAL_BOOLEAN))
#define BOOLEAN_TO_JSVAL(b) ((jsval)((((b) ? 1 : 0) << 3) | JSVAL_BOOLEAN))
#define JSVAL_TO_BOOLEAN(v) ((JSBool)((v) >> 3))

#define JSVAL_IS_VOID(v) ((v) == JSVAL_VOID)
#define JSVAL_IS_NULL(v) ((v) == JSVAL_NULL)
#define JSVAL_IS_INT(v) (((v) & JSVAL_INT) && (v) != JSVAL_VOID)
#define JSVAL_IS_OBJECT(v) (JSVAL_TAG(v) == JSVAL_OBJECT)
#define JSVAL_IS_DOUBLE(v) (JSVAL_TAG(v) == JSVAL_DOUBLE)
#define JSVAL_IS_STRING(v) (JSVAL_TAG(v) == JSVAL_STRING)
#define JSVAL_IS_BOOLEAN(v) (JSVAL_TAG(v) == JSVAL_BOOLEAN)
#define JSVAL_IS_NUMBER(v) (JSVAL_IS_INT(v) || JSVAL_IS_DOUBLE(v))

#define JSVAL_TO_GCTHING(v) ((void*)((v) & ~JSVAL_TAGMASK))
#define JSVAL_TO_OBJECT(v) ((JSObject*)JSVAL_TO_GCTHING(v))
#define JSVAL_TO_DOUBLE(v) ((jsdouble*)JSVAL_TO_GCTHING(v))
#define JSVAL_TO_STRING(v) ((JSString*)JSVAL_TO_GCTHING(v))
#define OBJECT_TO_JSVAL(obj) ((jsval)(obj))
#define DOUBLE_TO_JSVAL(dp) ((jsval)(dp) | JSVAL_DOUBLE)
#define STRING_TO_JSVAL(str) ((jsval)(str) | JSVAL_STRING)

// ---- Signatures of the entry points (for the callers' function-pointer slots) ---------------
extern "C" {
typedef JSRuntime* (*JS_Init_t)(uint32 maxbytes);
typedef void (*JS_Finish_t)(JSRuntime* rt);
typedef JSContext* (*JS_NewContext_t)(JSRuntime* rt, size_t stackChunkSize);
typedef void (*JS_DestroyContext_t)(JSContext* cx);
typedef JSObject* (*JS_NewObject_t)(JSContext* cx, JSClass* clasp, JSObject* proto, JSObject* parent);
typedef JSBool (*JS_InitStandardClasses_t)(JSContext* cx, JSObject* obj);
typedef JSErrorReporter (*JS_SetErrorReporter_t)(JSContext* cx, JSErrorReporter er);
typedef JSBool (*JS_AddRoot_t)(JSContext* cx, void* rp);
typedef JSBool (*JS_RemoveRoot_t)(JSContext* cx, void* rp);
typedef JSBool (*JS_PropertyStub_t)(JSContext* cx, JSObject* obj, jsval id, jsval* vp);
typedef JSBool (*JS_EnumerateStub_t)(JSContext* cx, JSObject* obj);
typedef JSBool (*JS_ResolveStub_t)(JSContext* cx, JSObject* obj, jsval id);
typedef JSBool (*JS_ConvertStub_t)(JSContext* cx, JSObject* obj, JSType type, jsval* vp);
typedef void (*JS_FinalizeStub_t)(JSContext* cx, JSObject* obj);
typedef const char* (*JS_VersionDll_t)(void);
typedef char* (*JS_smprintf_t)(const char* fmt, ...);
typedef void (*JS_free_t)(JSContext* cx, void* p);
typedef void* (*JS_malloc_t)(JSContext* cx, size_t nbytes);
typedef JSBool (*JS_DefineProperty_t)(JSContext* cx, JSObject* obj, const char* name, jsval value,
                                      JSPropertyOp getter, JSPropertyOp setter, uintN attrs);
typedef JSObject* (*JS_NewArrayObject_t)(JSContext* cx, jsint length, jsval* vector);
typedef JSObject* (*JS_DefineObject_t)(JSContext* cx, JSObject* obj, const char* name,
                                       JSClass* clasp, JSObject* proto, uintN attrs);
typedef JSBool (*JS_SetElement_t)(JSContext* cx, JSObject* obj, jsint index, jsval* vp);
typedef JSBool (*JS_GetElement_t)(JSContext* cx, JSObject* obj, jsint index, jsval* vp);
typedef JSBool (*JS_GetProperty_t)(JSContext* cx, JSObject* obj, const char* name, jsval* vp);
typedef JSXDRState* (*JS_XDRNewMem_t)(JSContext* cx, JSXDRMode mode);
typedef void (*JS_XDRMemSetData_t)(JSXDRState* xdr, void* data, uint32 len);
typedef JSBool (*JS_XDRScript_t)(JSXDRState* xdr, JSScript** scriptp);
typedef void (*JS_XDRDestroy_t)(JSXDRState* xdr);
typedef void (*js_CallNewScriptHook_t)(JSContext* cx, JSScript* script, JSFunction* fun);
typedef size_t (*JS_GetStringLength_t)(JSString* str);
typedef jschar* (*JS_GetStringChars_t)(JSString* str);
typedef char* (*JS_GetStringBytes_t)(JSString* str);
typedef JSString* (*JS_NewUCString_t)(JSContext* cx, jschar* chars, size_t length);
typedef JSString* (*JS_NewStringCopyN_t)(JSContext* cx, const char* s, size_t n);
typedef JSString* (*JS_NewStringCopyZ_t)(JSContext* cx, const char* s);
typedef JSString* (*JS_ValueToString_t)(JSContext* cx, jsval v);
typedef JSBool (*JS_ValueToNumber_t)(JSContext* cx, jsval v, jsdouble* dp);
typedef JSType (*JS_TypeOfValue_t)(JSContext* cx, jsval v);
typedef void (*JS_SetPendingException_t)(JSContext* cx, jsval v);
typedef JSBool (*JS_ExecuteScript_t)(JSContext* cx, JSObject* obj, JSScript* script, jsval* rval);
typedef void (*JS_DestroyScript_t)(JSContext* cx, JSScript* script);
typedef JSBool (*JS_DefineFunctions_t)(JSContext* cx, JSObject* obj, JSFunctionSpec* fs);
typedef JSBool (*JS_CallFunctionName_t)(JSContext* cx, JSObject* obj, const char* name,
                                        uintN argc, jsval* argv, jsval* rval);
}  // extern "C"

// ---- The entry points themselves ------------------------------------------------------------
#define JS_PUBLIC __attribute__((visibility("default")))
extern "C" {
JS_PUBLIC JSRuntime* JS_Init(uint32 maxbytes);
JS_PUBLIC void JS_Finish(JSRuntime* rt);
JS_PUBLIC JSContext* JS_NewContext(JSRuntime* rt, size_t stackChunkSize);
JS_PUBLIC void JS_DestroyContext(JSContext* cx);
JS_PUBLIC JSObject* JS_NewObject(JSContext* cx, JSClass* clasp, JSObject* proto, JSObject* parent);
JS_PUBLIC JSBool JS_InitStandardClasses(JSContext* cx, JSObject* obj);
JS_PUBLIC JSErrorReporter JS_SetErrorReporter(JSContext* cx, JSErrorReporter er);
JS_PUBLIC JSBool JS_AddRoot(JSContext* cx, void* rp);
JS_PUBLIC JSBool JS_RemoveRoot(JSContext* cx, void* rp);
JS_PUBLIC JSBool JS_PropertyStub(JSContext* cx, JSObject* obj, jsval id, jsval* vp);
JS_PUBLIC JSBool JS_EnumerateStub(JSContext* cx, JSObject* obj);
JS_PUBLIC JSBool JS_ResolveStub(JSContext* cx, JSObject* obj, jsval id);
JS_PUBLIC JSBool JS_ConvertStub(JSContext* cx, JSObject* obj, JSType type, jsval* vp);
JS_PUBLIC void JS_FinalizeStub(JSContext* cx, JSObject* obj);
JS_PUBLIC const char* JS_VersionDll(void);
JS_PUBLIC char* JS_smprintf(const char* fmt, ...);
JS_PUBLIC void JS_free(JSContext* cx, void* p);
JS_PUBLIC void* JS_malloc(JSContext* cx, size_t nbytes);
JS_PUBLIC JSBool JS_DefineProperty(JSContext* cx, JSObject* obj, const char* name, jsval value, JSPropertyOp getter, JSPropertyOp setter, uintN attrs);
JS_PUBLIC JSObject* JS_NewArrayObject(JSContext* cx, jsint length, jsval* vector);
JS_PUBLIC JSObject* JS_DefineObject(JSContext* cx, JSObject* obj, const char* name, JSClass* clasp, JSObject* proto, uintN attrs);
JS_PUBLIC JSBool JS_SetElement(JSContext* cx, JSObject* obj, jsint index, jsval* vp);
JS_PUBLIC JSBool JS_GetElement(JSContext* cx, JSObject* obj, jsint index, jsval* vp);
JS_PUBLIC JSBool JS_GetProperty(JSContext* cx, JSObject* obj, const char* name, jsval* vp);
JS_PUBLIC JSXDRState* JS_XDRNewMem(JSContext* cx, JSXDRMode mode);
JS_PUBLIC void JS_XDRMemSetData(JSXDRState* xdr, void* data, uint32 len);
JS_PUBLIC JSBool JS_XDRScript(JSXDRState* xdr, JSScript** scriptp);
JS_PUBLIC void JS_XDRDestroy(JSXDRState* xdr);
JS_PUBLIC void js_CallNewScriptHook(JSContext* cx, JSScript* script, JSFunction* fun);
JS_PUBLIC size_t JS_GetStringLength(JSString* str);
JS_PUBLIC jschar* JS_GetStringChars(JSString* str);
JS_PUBLIC char* JS_GetStringBytes(JSString* str);
JS_PUBLIC JSString* JS_NewUCString(JSContext* cx, jschar* chars, size_t length);
JS_PUBLIC JSString* JS_NewStringCopyN(JSContext* cx, const char* s, size_t n);
JS_PUBLIC JSString* JS_NewStringCopyZ(JSContext* cx, const char* s);
JS_PUBLIC JSString* JS_ValueToString(JSContext* cx, jsval v);
JS_PUBLIC JSBool JS_ValueToNumber(JSContext* cx, jsval v, jsdouble* dp);
JS_PUBLIC JSType JS_TypeOfValue(JSContext* cx, jsval v);
JS_PUBLIC void JS_SetPendingException(JSContext* cx, jsval v);
JS_PUBLIC JSBool JS_ExecuteScript(JSContext* cx, JSObject* obj, JSScript* script, jsval* rval);
JS_PUBLIC void JS_DestroyScript(JSContext* cx, JSScript* script);
JS_PUBLIC JSBool JS_DefineFunctions(JSContext* cx, JSObject* obj, JSFunctionSpec* fs);
JS_PUBLIC JSBool JS_CallFunctionName(JSContext* cx, JSObject* obj, const char* name, uintN argc, jsval* argv, jsval* rval);
}  // extern "C"
