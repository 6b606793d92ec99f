// The session twins: read the input zone from the session, call the billing operation, hand its
// output zone to the session.
#include "sessions_kob.h"

#include "chiffrement.h"
#include "formatage_factures.h"
#include "formatage_fichier.h"
#include "formatage_lot.h"
#include "jumeau_session.h"
#include "securisation_facture.h"
#include "services_attendus.h"
#include "signature_facture_cps.h"
#include "signature_lot_cps.h"
#include "signature_orbile.h"
#include "trace_front.h"

using namespace kob::sessions;

// Binds each session entry point to its billing operation by a lambda that puts the caller's
// arguments and the zones in the order the operation expects. The Entree and Sortie flags decide
// which session steps jumeau runs around that lambda, and they must match the zone parameters the
// lambda uses. With Entree::Non the operation runs whatever the session number is, and a bad
// number shows only when there is an output to hand over. Twins without any zone go through
// jumeau_simple, and SIS_InitTrace writes its own frame. The functions share no state of their
// own.
uint16_t SIS_LireCartePS(const char* a, const char* b, const char* c, unsigned int uiSession) {
  return jumeau("SIS_LireCartePS", Entree::Non, Sortie::Oui, uiSession,
                [&](uint8_t*, uint64_t, uint8_t** o, uint64_t* t) { return KOB_LireCartePS(a, b, c, o, t); });
}

uint16_t SIS_LireDroitsOrbile(const char* a, const char* b, const char* c, const char* d, unsigned int uiSession) {
  return jumeau("SIS_LireDroitsOrbile", Entree::Non, Sortie::Oui, uiSession,
                [&](uint8_t*, uint64_t, uint8_t** o, uint64_t* t) { return KOB_LireDroitsOrbile(a, b, c, d, o, t); });
}

uint16_t SIS_LireConfig(unsigned int uiSession) {
  return jumeau("SIS_LireConfig", Entree::Non, Sortie::Oui, uiSession,
                [&](uint8_t*, uint64_t, uint8_t** o, uint64_t* t) { return KOB_LireConfig(o, t); });
}

// No session number is needed: jumeau_simple passes 0 with both flags at Non, so that 0 is never
// looked up. Both pointers reach the operation unchecked, and its status is returned as it is.
uint16_t SIS_MajDateLecteur(const char* a, char* b) {
  return jumeau_simple("SIS_MajDateLecteur", [&] { return KOB_MajDateLecteur(a, b); });
}

uint16_t SIS_LireDateLecteur(const char* a, char* b) {
  return jumeau_simple("SIS_LireDateLecteur", [&] { return KOB_LireDateLecteur(a, b); });
}

uint16_t SIS_EffacerTLA(const char* a, const char* b, const char* c, const char* d, const char* e) {
  return jumeau_simple("SIS_EffacerTLA", [&] { return KOB_EffacerTLA(a, b, c, d, e); });
}

// With no input to read, session 0x10001 does not stop the operation. If it returns a non-empty
// zone, the output step then frees that zone and the result becomes 0xF807; if the size is 0, the
// operation's own status stands.
uint16_t SIS_IdentifierTLA(const char* a, const char* b, unsigned int uiSession) {
  return jumeau("SIS_IdentifierTLA", Entree::Non, Sortie::Oui, uiSession,
                [&](uint8_t*, uint64_t, uint8_t** o, uint64_t* t) { return KOB_IdentifierTLA(a, b, o, t); });
}

uint16_t SIS_ChargerFacturesPdT(const char* a, const char* b, unsigned int uiSession) {
  return jumeau("SIS_ChargerFacturesPdT", Entree::Oui, Sortie::Oui, uiSession,
                [&](uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t) {
                  // The operation takes lists, so the single session zone is passed as a list of
                  // one: the count 1, then the addresses of the lambda's own copies of the pointer
                  // and size. A change made to those copies does not reach jumeau's variables.
                  int16_t nombre = 1;
                  return KOB_ChargerFacturesPdT(a, b, 1, &in, &taille, &nombre, o, t);
                });
}

// The input is read before the operation and the output handed over after it. A refused input
// therefore means the operation did not run, while a refused output means it did, although both
// can return the same 0xF807.
uint16_t SIS_DechargerFacturesPdT(const char* a, const char* b, const char* c, const char* d,
                                  unsigned int uiSession) {
  return jumeau("SIS_DechargerFacturesPdT", Entree::Oui, Sortie::Oui, uiSession,
                [&](uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t) {
                  int16_t nombre = 1;
                  return KOB_DechargerFacturesPdT(a, b, c, d, 1, &in, &taille, &nombre, o, t);
                });
}

uint16_t SIS_DechargerFSETLA(const char* a, const char* b, const char* c, const char* d, unsigned int uiSession) {
  return jumeau("SIS_DechargerFSETLA", Entree::Non, Sortie::Oui, uiSession,
                [&](uint8_t*, uint64_t, uint8_t** o, uint64_t* t) {
                  // Starts at 1, for the one output zone that o and t can describe. The count is
                  // not read after the call: jumeau relies on t alone, and a size of 0 means
                  // nothing is handed to the session.
                  int16_t nombre = 1;
                  return KOB_DechargerFSETLA(a, b, c, d, &nombre, o, t);
                });
}

uint16_t SIS_DechargerFSETLANC(const char* a, const char* b, const char* c, const char* d, unsigned int uiSession) {
  return jumeau("SIS_DechargerFSETLANC", Entree::Non, Sortie::Oui, uiSession,
                [&](uint8_t*, uint64_t, uint8_t** o, uint64_t* t) {
                  int16_t nombre = 1;
                  return KOB_DechargerFSETLANC(a, b, c, d, &nombre, o, t);
                });
}

uint16_t SIS_DechargerBeneficiaires(const char* a, const char* b, const char* c, const char* d,
                                    unsigned int uiSession) {
  return jumeau("SIS_DechargerBeneficiaires", Entree::Non, Sortie::Oui, uiSession,
                [&](uint8_t*, uint64_t, uint8_t** o, uint64_t* t) {
                  // A local of the lambda, so each call starts again from 1 whatever an earlier
                  // call left in it.
                  int16_t nombre = 1;
                  return KOB_DechargerBeneficiaires(a, b, c, d, &nombre, o, t);
                });
}

// Sortie::Non skips the output step, so the lambda leaves its two output parameters unnamed. A
// zone stored there would be neither handed over nor freed.
uint16_t SIS_ChargerAppli(const char* a, unsigned int uiSession) {
  return jumeau("SIS_ChargerAppli", Entree::Oui, Sortie::Non, uiSession,
                [&](uint8_t* in, uint64_t taille, uint8_t**, uint64_t*) { return KOB_ChargerAppli(a, 1, &in, &taille); });
}

uint16_t SIS_ChargerDonneesTLA(const char* a, unsigned int uiSession) {
  return jumeau("SIS_ChargerDonneesTLA", Entree::Oui, Sortie::Non, uiSession,
                [&](uint8_t* in, uint64_t taille, uint8_t**, uint64_t*) {
                  return KOB_ChargerDonneesTLA(a, 1, &in, &taille);
                });
}

// The three codes have the same type, so swapping two of them would still compile; the order a, b,
// c must stay that of KOB_FormaterFactures.
uint16_t SIS_FormaterFactures(char a, char b, char c, unsigned int uiSession) {
  return jumeau("SIS_FormaterFactures", Entree::Oui, Sortie::Oui, uiSession,
                [&](uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t) {
                  return KOB_FormaterFactures(a, b, c, in, taille, o, t);
                });
}

uint16_t SIS_FormaterLot(unsigned int uiSession) {
  return jumeau("SIS_FormaterLot", Entree::Oui, Sortie::Oui, uiSession,
                [&](uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t) {
                  // Input and output each count one zone, but separately: the literal 1 goes by
                  // value with the input list, while nombre goes by address with the output.
                  int16_t nombre = 1;
                  return KOB_FormaterLot(1, &in, &taille, &nombre, o, t);
                });
}

uint16_t SIS_FormaterFichier(unsigned int uiSession) {
  return jumeau("SIS_FormaterFichier", Entree::Oui, Sortie::Oui, uiSession,
                [&](uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t) {
                  return KOB_FormaterFichier(in, taille, o, t);
                });
}

uint16_t SIS_ChiffrerFacture(unsigned int uiSession) {
  return jumeau("SIS_ChiffrerFacture", Entree::Oui, Sortie::Oui, uiSession,
                [&](uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t) {
                  return KOB_ChiffrerFacture(in, taille, o, t);
                });
}

// The situation number d sits between the strings, and e follows it before the input zone.
// SIS_SignerFactureCPS has the same first four arguments but no e.
uint16_t SIS_SecuriserFacture(const char* a, const char* b, const char* c, uint8_t d, const char* e,
                              unsigned int uiSession) {
  return jumeau("SIS_SecuriserFacture", Entree::Oui, Sortie::Oui, uiSession,
                [&](uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t) {
                  return KOB_SecuriserFacture(a, b, c, d, e, in, taille, o, t);
                });
}

uint16_t SIS_SignerFactureOrbile(const char* a, unsigned int uiSession) {
  return jumeau("SIS_SignerFactureOrbile", Entree::Oui, Sortie::Oui, uiSession,
                [&](uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t) {
                  return KOB_SignerFactureOrbile(a, in, taille, o, t);
                });
}

uint16_t SIS_SignerFactureCPS(const char* a, const char* b, const char* c, uint8_t d, unsigned int uiSession) {
  return jumeau("SIS_SignerFactureCPS", Entree::Oui, Sortie::Oui, uiSession,
                [&](uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t) {
                  return KOB_SignerFactureCPS(a, b, c, d, in, taille, o, t);
                });
}

// The batch goes as one zone (a count of 1, its address and its size); the output as a list of
// one zone.
uint16_t SIS_SignerLotCPS(const char* a, const char* b, const char* c, uint8_t d, unsigned int uiSession) {
  return jumeau("SIS_SignerLotCPS", Entree::Oui, Sortie::Oui, uiSession,
                [&](uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t) {
                  int16_t nombre = 1;
                  return KOB_SignerLotCPS(a, b, c, d, 1, in, taille, &nombre, o, t);
                });
}

uint16_t SIS_TraduireARL(unsigned int uiSession) {
  return jumeau("SIS_TraduireARL", Entree::Oui, Sortie::Oui, uiSession,
                [&](uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t) {
                  // The input is a list of one zone, as for the batch formatting, but this
                  // operation takes no output count. KOB_TraduireFSE below takes the zone and size
                  // directly, so the two calls are not interchangeable.
                  return KOB_TraduireARL(1, &in, &taille, o, t);
                });
}

uint16_t SIS_TraduireFSE(unsigned int uiSession) {
  return jumeau("SIS_TraduireFSE", Entree::Oui, Sortie::Oui, uiSession,
                [&](uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t) {
                  return KOB_TraduireFSE(in, taille, o, t);
                });
}

// Does not go through jumeau, so it writes the IN and OUT lines but neither the empty line nor the
// separate usResultat line. No session is involved.
uint16_t SIS_InitTrace(const char* pcCheminConfiguration, const char* pcModeOuverture, uint16_t usModule,
                       uint8_t ucNiveau) {
  KOB_GARDE();
  writeCinematiqueTrace("SIS_InitTrace", CINEMATIQUE_DEBUT);
  ligne("%s >> IN", "SIS_InitTrace");
  // Activation comes after the IN line and before the line listing the arguments. The path is
  // passed as received, null included; the result is kept so that the closing traces are written
  // whatever the status.
  const Statut usResultat = KOB_LIE(MC_usActiverTrace)(kob::CATEGORIE, pcCheminConfiguration);
  // A null pointer must not reach a %s conversion, hence the replacement text. With a null path,
  // mode "a", module 7 and level 2, the line reads "pathConf = (null), modeOuverture = a, module =
  // 7, niveau = 2".
  ligne("SIS_InitTrace : pathConf = %s, modeOuverture = %s, module = %d, niveau = %d",
        pcCheminConfiguration ? pcCheminConfiguration : "(null)", pcModeOuverture ? pcModeOuverture : "(null)",
        usModule, ucNiveau);
  ligne("%s << OUT", "SIS_InitTrace");
  writeCinematiqueTrace("SIS_InitTrace", CINEMATIQUE_FIN);
  return usResultat;
}
