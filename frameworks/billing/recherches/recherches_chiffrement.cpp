// The cipher-table lookups and the key-choice script bridge (recherches_chiffrement.h).
#include "recherches_chiffrement.h"

#include <cstring>

#include "cadre_kob.h"
#include "hote_script.h"
#include "jsapi.h"
#include "parcours.h"
#include "pont_script.h"
#include "statuts_kob.h"
#include "tables_reference.h"
#include "zone_memoire.h"

// Walks the cipher tables one rank at a time. The key, B2 type and certificate lookups store an
// index in g_stCurseursChiffrement, and the level below reads its parent there instead of taking
// it as an argument. Calls therefore go from the top down: key, B2 type, field, or certificate and
// then its update records. A key record must also pass a mode test and a business script before
// its details are given. The cursors are one global set, so two interleaved walks of the same kind
// would overwrite each other's position.
CurseursChiffrement g_stCurseursChiffrement;

namespace {

namespace rch = kob::recherche;
using kob::KOB_NON_TROUVE;
using kob::KOB_OK;

// Only the record's side is tested against this value: a caller passing 3 does not match a record
// of mode 1.
constexpr uint8_t TOUS_MODES = 3;
// Start value of the zone number; still seeing it at cleanup means that there is no zone to free.
constexpr uint16_t AUCUNE_ZONE = 0xFF;
constexpr unsigned NB_FLAGS_PARITE = 3;

// Copied with memcpy because a char pair has no 16-bit alignment guarantee. The number depends on
// the host: '4','A' is 0x4134 on a little-endian machine, but its bytes in memory still read "4A".
uint16_t deux_octets(const char (&octets)[2]) {
  uint16_t v = 0;
  std::memcpy(&v, octets, sizeof v);
  return v;
}

// A text of the key record into a caller's 255-byte buffer: at most 254 characters and the
// terminator, whatever the table holds.
void copier_texte(char* destination, const char* texte) {
  // A null text counts as length 0 and yields an empty string. A text of 300 characters is cut to
  // 254, with the terminator in destination[254].
  const std::size_t n = texte != nullptr ? strnlen(texte, TAILLE_TEXTE_CLE - 1) : 0;
  if (n > 0) std::memcpy(destination, texte, n);
  destination[n] = '\0';
}

// The loop does not stop at a match, which is how a later duplicate wins: codes 2, 5, 2 with flags
// 10, 20, 30 give 30 for code 2. A null table ends it before the first read.
uint16_t flag(const CHIFFlag* t, uint16_t n, uint8_t code, uint8_t* valeur) {
  for (uint16_t i = 0; t != nullptr && i < n; ++i)
    if (t[i].ucCode == code) *valeur = t[i].ucFlag;
  // The status does not tell whether the code was found; a caller that needs to know must preset
  // the output.
  return KOB_OK;
}

// Shared by the TL and PCSC lookups; courant is the cursor of the family concerned, later read by
// ficat_maj. The rank is where the search starts, not the record wanted: rank 2 looks from index 1
// onwards.
uint16_t cert_maj(const CHIFCertMaj* t, uint16_t n, uint16_t& courant, uint16_t rang,
                  uint8_t code, uint16_t* nb) {
  // Refusing rank 0 keeps rang - 1 from wrapping, and refusing a rank above n also rejects an
  // empty table, so n - 1 below is valid.
  if (t == nullptr || rang == 0 || rang > n) return KOB_NON_TROUVE;
  // The codes compare on their low byte.
  const uint16_t i = rch::premier(
      t, n,
      [&](const CHIFCertMaj& r) {
        // Both sides get the same cast, so a record code of 0x0131 matches 0x31 whatever its high
        // byte.
        return static_cast<int8_t>(r.usCode & 0xFF) == static_cast<int8_t>(code);
      },
      static_cast<uint16_t>(rang - 1));
  // A missing code still answers KOB_OK and moves the cursor: with two records it becomes 1, and
  // the next ficat_maj call walks that record's updates.
  if (i >= n) {
    courant = static_cast<uint16_t>(n - 1);
    return KOB_OK;
  }
  courant = i;
  *nb = t[i].usNbFicat;
  return KOB_OK;
}

// Finds the update record by its rank under the certificate that cert_maj left current; cert is
// that cursor's value, dernier the cursor written here.
uint16_t ficat_maj(const CHIFCertMaj* certs, uint16_t nb_certs, uint16_t cert,
                   const CHIFFicatMaj* t, uint16_t n, uint16_t& dernier, uint16_t rang,
                   uint8_t c1, uint8_t c2, uint8_t* type_zone, uint16_t* type_b2, uint16_t* v1,
                   uint16_t* v2, uint8_t* choix, uint16_t* v3) {
  // Cursors start at 0, so before any certificate search the first record is the parent; an empty
  // table stops here, as 0 >= 0.
  if (certs == nullptr || cert >= nb_certs) return KOB_NON_TROUVE;
  const CHIFCertMaj& c = certs[cert];
  // The rank counts within the certificate's own updates. A null table is passed as size 0, so
  // that no index into it can be valid.
  const int32_t i = rch::enfant(c.usIndPremFicat, c.usNbFicat, rang, t != nullptr ? n : 0);
  if (i < 0) return KOB_NON_TROUVE;
  dernier = static_cast<uint16_t>(i);
  const CHIFFicatMaj& r = t[i];
  *type_zone = r.ucChamp3;
  *type_b2 = deux_octets(r.IdTypeB2);
  *v1 = r.usPos;
  *v2 = r.usLg;
  *v3 = r.usPosMessage;
  // One matching criterion counts as none: selectors 1 and 1 against criteria 1 and 2 take the
  // second character.
  const bool les_deux = r.ucSelecteur1 == c1 && r.ucSelecteur2 == c2;
  *choix = static_cast<uint8_t>(r.Caracteres[les_deux ? 0 : 1]);
  return KOB_OK;
}

}  // namespace

// KOB_OK covers three outcomes: mode not served, script declining, and details given. Only the
// last writes the outputs beyond pucCle2, so callers preset them to tell the cases apart.
uint16_t usGTGETCHIFFactCle(uint16_t usRang, uint8_t ucMode, uint8_t* pucCle2,
                            uint16_t* pusNbTypesB2, uint8_t* pucInfo1, uint8_t* pucInfo2,
                            char* pcTexte1, char* pcTexte2, char* pcTexte3, uint16_t* pusInfo3,
                            uint8_t* pucInfo4, uint8_t* pucFacture, uint64_t szTailleFacture) {
  KOB_GARDE();
  if (!pucCle2 || !pusNbTypesB2 || !pucInfo1 || !pucInfo2 || !pcTexte1 || !pcTexte2 ||
      !pcTexte3 || !pusInfo3 || !pucInfo4)
    return kob::KOB_ERR_ARGUMENT;
  const uint16_t n = g_stFACTCHIFCles != nullptr ? g_usNbFACTCHIFCles : 0;
  const uint32_t index = uint32_t{usRang} - 1;  // rank 0 wraps past every table
  if (usRang == 0 || index >= n) return KOB_NON_TROUVE;
  // Set before the mode and script tests, so usGTGETCHIFFactTypeB2 can walk a record that was not
  // applied. A rank out of range leaves the previous key current.
  g_stCurseursChiffrement.usFactCle = static_cast<uint16_t>(index);
  const FACTCHIFCles& k = g_stFACTCHIFCles[index];
  *pucCle2 = k.ucNumCle;
  if (k.ucApplication != TOUS_MODES && k.ucApplication != ucMode) return KOB_OK;
  uint8_t applique = 1;
  const uint16_t s = usSCRIPT_CHIFFactCle(k.ucChamp1, k.ucNumCle, ucMode, pucFacture,
                                          szTailleFacture, &applique);
  // A status from the script, such as 42, goes back as it is. An answer other than 1 leaves with
  // s, which is then KOB_OK.
  if (s != KOB_OK || applique != 1) return s;
  *pusNbTypesB2 = k.usNbTypeB2;
  *pucInfo1 = k.ucChamp5;
  *pucInfo2 = k.ucChamp6;
  copier_texte(pcTexte1, k.pcTexte1);
  copier_texte(pcTexte2, k.pcTexte2);
  copier_texte(pcTexte3, k.pcTexte3);
  *pusInfo3 = k.usChamp10;
  *pucInfo4 = k.ucChamp11;
  return KOB_OK;
}

// Sets up an output-parameter object and a memory zone for the invoice, calls the script function,
// then reads its answer back from the object. Once the object exists, success and failure share
// the cleanup at the end.
uint16_t usSCRIPT_CHIFFactCle(uint8_t ucCle1, uint8_t ucCle2, uint8_t ucMode,
                              uint8_t* pucFacture, uint64_t szTailleFacture,
                              uint8_t* pucApplique) {
  KOB_GARDE();
  if (pucApplique == nullptr) return kob::KOB_ERR_ARGUMENT;
  const kob::EnvironnementScripts& env = kob::environnement_scripts();
  JSObject* parametres = nullptr;
  uint16_t statut = KOB_LIE(MS_usCreerParametresSortie)(env.contextJS, env.globalJS,
                                                        kob::PARAMETRES_SORTIE, &parametres);
  if (statut != KOB_OK) return statut;
  // Both zone variables start at "none" so that the cleanup can release just what the
  // initialisation produced.
  uint16_t zone = AUCUNE_ZONE;
  JSObject* objet_zone = nullptr;
  statut = kob::usScriptInitialiserZoneMemoire(pucFacture, szTailleFacture, 0, ZONE_FACTURE_CHIF,
                                               &zone, &objet_zone);
  if (statut == KOB_OK) {
    // The script takes the invoice size as an engine integer (31 bits at most).
    jsval arguments[4] = {INT_TO_JSVAL(ucCle1), INT_TO_JSVAL(ucCle2), INT_TO_JSVAL(ucMode),
                          INT_TO_JSVAL(static_cast<int32_t>(szTailleFacture & 0x3FFFFFFF))};
    // A function that returns nothing leaves undefined here, which fails the integer test and is
    // handled like a script that throws.
    jsval resultat = JSVAL_VOID;
    if (!KOB_LIE(JS_CallFunctionName)(env.contextJS, env.globalJS, FONCTION_CHIFF_FACT_CLE, 4,
                                      arguments, &resultat) ||
        !JSVAL_IS_INT(resultat)) {
      kob::tracer(kob::MODULE_TABLES, kob::NIVEAU_ERREUR,
                  "Erreur durant l'execution du script usSCRIPT_CHIFFactCle");
      statut = kob::KOB_ERR_EXECUTION_SCRIPT;
    } else if (const auto retour = static_cast<uint16_t>(JSVAL_TO_INT(resultat)); retour != 0) {
      // A nonzero script status skips output parameter 0, so pucApplique keeps the caller's value.
      statut = retour;
    } else {
      jsval valeur = JSVAL_VOID;
      statut = KOB_LIE(MS_usLireParametreSortie)(env.contextJS, parametres, 0, &valeur);
      if (statut == KOB_OK && !JSVAL_IS_INT(valeur)) statut = kob::KOB_ERR_EXECUTION_SCRIPT;
      if (statut == KOB_OK) *pucApplique = static_cast<uint8_t>(JSVAL_TO_INT(valeur));
    }
  }
  // The zone is freed while its object is still rooted. The roots are registered on the addresses
  // of local variables, so they must be removed before the function returns.
  if (zone != AUCUNE_ZONE) KOB_LIE(MC_usLibererZoneMemoire)(zone);
  if (objet_zone != nullptr) KOB_LIE(JS_RemoveRoot)(env.contextJS, &objet_zone);
  KOB_LIE(JS_RemoveRoot)(env.contextJS, &parametres);
  return statut;
}

uint16_t usGTGETCHIFFactTypeB2(uint16_t usRang, uint16_t* pusTypeB2, uint8_t* pucNbChampsB2) {
  KOB_GARDE();
  if (!pusTypeB2 || !pucNbChampsB2) return kob::KOB_ERR_ARGUMENT;
  // The parent is the last key whose rank was valid, so usGTGETCHIFFactCle must come first.
  const uint16_t k = g_stCurseursChiffrement.usFactCle;
  if (g_stFACTCHIFCles == nullptr || k >= g_usNbFACTCHIFCles) return KOB_NON_TROUVE;
  const FACTCHIFCles& cle = g_stFACTCHIFCles[k];
  const int32_t i = rch::enfant(cle.usIndPremTypeB2, cle.usNbTypeB2, usRang,
                                g_stFACTCHIFTypeB2 != nullptr ? g_usNbFACTCHIFTypeB2 : 0);
  if (i < 0) return KOB_NON_TROUVE;
  // Moves only on a valid rank: after a failed rank 2, the fields of type 1 can still be read.
  g_stCurseursChiffrement.usFactTypeB2 = static_cast<uint16_t>(i);
  *pusTypeB2 = deux_octets(g_stFACTCHIFTypeB2[i].IdTypeB2);
  *pucNbChampsB2 = g_stFACTCHIFTypeB2[i].ucNbChpB2;
  return KOB_OK;
}

uint16_t usGTGETCHIFFactChpB2(uint16_t usRang, uint8_t* pucPosChampB2, uint8_t* pucLgChampB2) {
  KOB_GARDE();
  if (!pucPosChampB2 || !pucLgChampB2) return kob::KOB_ERR_ARGUMENT;
  // Choosing another key does not reset this cursor; usGTGETCHIFFactTypeB2 must be called again
  // before the fields belong to the new key.
  const uint16_t t = g_stCurseursChiffrement.usFactTypeB2;
  if (g_stFACTCHIFTypeB2 == nullptr || t >= g_usNbFACTCHIFTypeB2) return KOB_NON_TROUVE;
  const FACTCHIFTypeB2& type = g_stFACTCHIFTypeB2[t];
  const int32_t i = rch::enfant(type.usIndPremChpB2, type.ucNbChpB2, usRang,
                                g_stFACTCHIFChampB2 != nullptr ? g_usNbFACTCHIFChpB2 : 0);
  if (i < 0) return KOB_NON_TROUVE;
  *pucPosChampB2 = g_stFACTCHIFChampB2[i].ucPosPortion;
  *pucLgChampB2 = g_stFACTCHIFChampB2[i].ucLgPortion;
  return KOB_OK;
}

uint16_t usGTGetFlagParite(uint8_t ucCode, uint8_t* pucValeur) {
  KOB_GARDE();
  // A null output is accepted silently here and in usGTGetFlagDefaut, whereas the record lookups
  // answer KOB_ERR_ARGUMENT.
  if (pucValeur == nullptr) return KOB_OK;
  // Caps the search at three records: a code found only in the fourth leaves the output unchanged,
  // and a table of two is read to its end.
  const uint16_t n = g_usNbCHIFFlag < NB_FLAGS_PARITE ? g_usNbCHIFFlag : NB_FLAGS_PARITE;
  return flag(g_stCHIFFlag, n, ucCode, pucValeur);
}

uint16_t usGTGetFlagDefaut(uint8_t ucCode, uint8_t* pucValeur) {
  KOB_GARDE();
  if (pucValeur == nullptr) return KOB_OK;
  return flag(g_stCHIFFlagDefaut, g_usNbCHIFFlagDefaut, ucCode, pucValeur);
}

uint16_t usGTGETCHIFCertMajTL(uint16_t usRang, uint8_t ucCode, uint16_t* pusNbFicatMaj) {
  KOB_GARDE();
  if (pusNbFicatMaj == nullptr) return kob::KOB_ERR_ARGUMENT;
  // Moves the TL cursor alone, so a PCSC walk in progress keeps its place.
  return cert_maj(g_stCHIFCertMajTL, g_usNbCHIFCertMajTL, g_stCurseursChiffrement.usCertMajTL,
                  usRang, ucCode, pusNbFicatMaj);
}

uint16_t usGTGETCHIFCertMajPCSC(uint16_t usRang, uint8_t ucCode, uint16_t* pusNbFicatMaj) {
  KOB_GARDE();
  if (pusNbFicatMaj == nullptr) return kob::KOB_ERR_ARGUMENT;
  return cert_maj(g_stCHIFCertMajPCSC, g_usNbCHIFCertMajPCSC,
                  g_stCurseursChiffrement.usCertMajPCSC, usRang, ucCode, pusNbFicatMaj);
}

uint16_t usGTGETCHIFFicatMajTL(uint16_t usRang, uint8_t ucCritere1, uint8_t ucCritere2,
                               uint8_t* pcTypeZone, uint16_t* pusTypeB2, uint16_t* pusValeur1,
                               uint16_t* pusValeur2, uint8_t* pucChoix, uint16_t* pusValeur3) {
  KOB_GARDE();
  if (!pcTypeZone || !pusTypeB2 || !pusValeur1 || !pusValeur2 || !pucChoix || !pusValeur3)
    return kob::KOB_ERR_ARGUMENT;
  return ficat_maj(g_stCHIFCertMajTL, g_usNbCHIFCertMajTL, g_stCurseursChiffrement.usCertMajTL,
                   g_stCHIFFicatMajTL, g_usNbCHIFFicatMajTL,
                   g_stCurseursChiffrement.usFicatMajTL, usRang, ucCritere1, ucCritere2,
                   pcTypeZone, pusTypeB2, pusValeur1, pusValeur2, pucChoix, pusValeur3);
}

uint16_t usGTGETCHIFFicatMajPCSC(uint16_t usRang, uint8_t ucCritere1, uint8_t ucCritere2,
                                 uint8_t* pcTypeZone, uint16_t* pusTypeB2, uint16_t* pusValeur1,
                                 uint16_t* pusValeur2, uint8_t* pucChoix, uint16_t* pusValeur3) {
  KOB_GARDE();
  if (!pcTypeZone || !pusTypeB2 || !pusValeur1 || !pusValeur2 || !pucChoix || !pusValeur3)
    return kob::KOB_ERR_ARGUMENT;
  return ficat_maj(g_stCHIFCertMajPCSC, g_usNbCHIFCertMajPCSC,
                   g_stCurseursChiffrement.usCertMajPCSC, g_stCHIFFicatMajPCSC,
                   g_usNbCHIFFicatMajPCSC, g_stCurseursChiffrement.usFicatMajPCSC, usRang,
                   ucCritere1, ucCritere2, pcTypeZone, pusTypeB2, pusValeur1, pusValeur2,
                   pucChoix, pusValeur3);
}
