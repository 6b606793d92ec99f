#pragma once
// Loading of the card-system frameworks. The application never links against them: it opens
// each by absolute path at run time and looks every function up by its exported name.
//
//   kobosx       <API>/lib/kobosx.framework/kobosx            (billing services)
//   actrulesosx  <API>/lib/actrulesosx.framework/actrulesosx  (act-coding rules)
//   tarifosx     <API>/lib/tarifosx.framework/tarifosx        (complementary tariff front)
//   libpelv      <application folder>libpelv.dylib, else /usr/local/lib/libpelv.dylib
//
// With an empty API the paths lose "<API>/lib/" and are taken relative to the current
// directory (made absolute before opening). Each framework is initialised with
// "<APIConf>/korum.ini"; when it cannot read its tables directory from that file (0xF680 for
// kobosx, 0xD680 for the other two) it is initialised once more with
// "<APIConf>/<file name of the main profile>", which holds the frameworks' keys when they live
// in the application's own profile. Loaders log to the analysis trace and answer 1 when loaded
// and initialised, 0 otherwise (a framework that failed is then treated as not open).
//
// Process-wide state (loaders on the main thread, resets on the worker thread): the handles of
// the four libraries and the billing ready flag.
#include <cstddef>
#include <cstdint>

int32_t Charger_KOB();
// KOB_TermLIB when open; forgets the handle and clears the billing ready flag (the library
// stays mapped).
void Terminer_KOB();
int32_t Charger_VOD();
void Terminer_VOD();
int32_t Charger_ZUV();
void Terminer_ZUV();
// libpelv: PELV_Init, its version, then the CPS PKCS#11 module. Never terminated.
int32_t Charger_PELV();
// PELV_LireVersion's status (0xFFFF when libpelv is not open); logs "PELV_LireVersion = %X" and
// the version to the trace window and copies the version into the buffer when one is given.
uint16_t Appel_PELV_LireVersion(char* version, std::size_t taille);
// 1 when libpelv is open and answers its version (logged as above), else 0: the teleservices'
// check that the card-signature library is installed before they build a patient assertion.
int32_t PELV_EstCharge();

// The open handles, or null.
void* Handle_KOB();
void* Handle_VOD();
void* Handle_ZUV();
void* Handle_PELV();
// Address of `nom` in kobosx, or null when kobosx is not open or lacks it.
void* Fonction_KOB(const char* nom);

// The billing ready flag: set by Charger_KOB (and by the configuration load when kobosx is not
// wanted), cleared by Terminer_KOB.
int32_t KOB_Pret();
void KOB_DefinirPret(int32_t pret);

// Output zones of the card-system calls: the framework's allocator when kobosx is open, else
// the system allocator (0, or 0xF801 when it fails; 0xF800 without an address).
uint16_t Appel_KOB_AllouerZoneMem(void** zone, uint64_t taille);
// Releases a zone of any route: KOB_LibererZoneMem when kobosx is open, else the system
// release. Every zone handed out by the bridge is a block of the system allocator.
void Appel_KOB_LibererZoneMem(void* zone);

// FOR TESTS ONLY: forgets every handle and the flag.
void ChargementFrameworks_ReinitialiserPourTests();
